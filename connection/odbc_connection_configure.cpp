// Configure: the user edits UserID, Password, Server and Database in this thread's dialog.
#include "configurator/configure.h"
#include "connection/odbc_connection.h"

namespace nuva {

void ODBCConnection::Configure() {
    // The thread's events run during the show, and one of them may drop the caller's reference.
    rt::ComPtr<ODBCConnection> keepAlive(this);
    configurator::ConnectionSettings values{
        .UserID = sUserID_, .Password = sPassword_, .Server = sServer_, .Database = sDatabase_};
    if (!configurator::Configure(values)) return;
    // Stored as typed, straight into the settings rather than through the lets, so that a cached
    // connection string stays cached.
    sDatabase_ = std::move(values.Database);
    sPassword_ = std::move(values.Password);
    sServer_ = std::move(values.Server);
    sUserID_ = std::move(values.UserID);
}

}  // namespace nuva
