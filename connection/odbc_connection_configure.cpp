// Configure: the user edits UserID, Password, Server and Database in this thread's dialog.
#include "configurator/configure.h"
#include "connection/odbc_connection.h"

namespace nuva {

void ODBCConnection::Configure() {
    // The thread's events run during the show, and one of them may drop the caller's reference.
    rt::ComPtr<ODBCConnection> keepAlive(this);
    configurator::ConnectionSettings values{
        .UserID = sUserID, .Password = sPassword, .Server = sServer, .Database = sDatabase};
    if (!configurator::Configure(values)) return;
    // Stored as typed, straight into the settings rather than through the lets, so that a cached
    // connection string stays cached.
    sDatabase = std::move(values.Database);
    sPassword = std::move(values.Password);
    sServer = std::move(values.Server);
    sUserID = std::move(values.UserID);
}

}  // namespace nuva
