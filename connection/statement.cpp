// Statement execution and the driver's diagnostics.
#include <algorithm>

#include "autort/error.hpp"
#include "connection/connection_errors.h"
#include "connection/odbc_connection.h"
#include "platform/narrow_text.h"

namespace nuva {

using namespace connection_errors;

namespace {

rt::String trimBlanks(const rt::String& text) {
    const size_t first = text.find_first_not_of(u' ');
    if (first == rt::String::npos) return {};
    return text.substr(first, text.find_last_not_of(u' ') - first + 1);
}

}  // namespace

bool ODBCConnection::ExecDirect(rt::String& sSQL) {
    // Dropped on every path, and only after RaiseOdbcError has read its diagnostics.
    odbc::Statement hStmt;
    AllocAndExecute(hStmt, sSQL);
    hStmt.reset();
    return true;
}

bool ODBCConnection::AllocAndExecute(odbc::Statement& hStmt, rt::String& sSQL) {
    if (!hDbc) rt::raise(kNotConnected, rt::String(kNotConnectedText));
    if (odbc::SQLAllocStmt(hDbc.get(), hStmt.slot()) != odbc::SQL_SUCCESS)
        rt::raise(kNoStatementHandle, rt::String(kNoStatementHandleText));
    SetQueryTimeout(hStmt.get());
    odbc::Return executed;
    {
        const odbc::CancellableStatement cancellable(hStmt.get());
        executed = odbc::SQLExecDirect(hStmt.get(), sSQL, codePage);
    }
    if (executed == odbc::SQL_SUCCESS) return true;
    RaiseOdbcError(hStmt.get());
}

void ODBCConnection::SetQueryTimeout(odbc::Handle hStmt) {
    odbc::SQLSetStmtOption(hStmt, odbc::SQL_QUERY_TIMEOUT, static_cast<uint32_t>(lTimeOut));
}

void ODBCConnection::RaiseOdbcError(odbc::Handle hStmt) {
    char state[255] = {};
    char message[255] = {};
    int32_t nativeError = 0;
    int16_t messageLength = 0;
    odbc::SQLError(hEnv.get(), hDbc.get(), hStmt, state, nativeError, message, sizeof message, messageLength);

    const rt::String stateText = trimBlanks(codePage.fromNarrow(platform::untilNul(state, sizeof state)));

    // The reported length, but never past the terminator: at most the 254 bytes before it.
    const std::string_view terminated = platform::untilNul(message, sizeof message - 1);
    const size_t length = std::min<size_t>(std::max<int16_t>(messageLength, 0), terminated.size());
    const rt::String messageText = codePage.fromNarrow(terminated.substr(0, length));

    rt::raise(kExecuteFailed,
              u"Error Executing SQL Statement\r\nODBC [State::" + stateText + u"] Error::" + messageText);
}

}  // namespace nuva
