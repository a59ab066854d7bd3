// Statement execution and the driver's diagnostics.
#include "autort/error.hpp"
#include "connection/connection_errors.h"
#include "connection/odbc_connection.h"
#include "resultset/statement_error.h"

namespace nuva {

using namespace connection_errors;

bool ODBCConnection::ExecDirect(rt::String& sSQL) {
    // Dropped on every path, and only after RaiseOdbcError has read its diagnostics.
    odbc::Statement hStmt;
    AllocAndExecute(hStmt, sSQL);
    hStmt.reset();
    return true;
}

bool ODBCConnection::AllocAndExecute(odbc::Statement& hStmt, rt::String& sSQL) {
    if (!hDbc_) rt::raise(kNotConnected, rt::String(kNotConnectedText));
    if (odbc::SQLAllocStmt(hDbc_.get(), hStmt.slot()) != odbc::SQL_SUCCESS)
        rt::raise(kNoStatementHandle, rt::String(kNoStatementHandleText));
    SetQueryTimeout(hStmt.get());
    // A warning reports a statement that ran: its work is done.
    odbc::Return result;
    {
        const odbc::CancellableStatement cancellable(hStmt.get());
        result = odbc::SQLExecDirect(hStmt.get(), sSQL, codePage_);
    }
    if (result == odbc::SQL_SUCCESS || result == odbc::SQL_SUCCESS_WITH_INFO) return true;
    RaiseOdbcError(hStmt.get());
}

void ODBCConnection::SetQueryTimeout(odbc::Handle hStmt) {
    odbc::SQLSetStmtOption(hStmt, odbc::SQL_QUERY_TIMEOUT, static_cast<uint32_t>(lTimeOut_));
}

void ODBCConnection::RaiseOdbcError(odbc::Handle hStmt) {
    throw statementError(hEnv_.get(), hDbc_.get(), hStmt, codePage_);
}

}  // namespace nuva
