/*
 * Fills a table of ODBC entry points with unixODBC's functions and keeps one process-wide pointer
 * to the table in force. Callers read that pointer through current() and call through what it
 * names. A ScopedApi swaps the pointer when it is built; when it ends it puts the earlier one back
 * and then drops the handle numbers of its own table, so nested guards must end in reverse order.
 */
#include "platform/driver_manager.h"

#include <atomic>

#include "platform/handle_table.h"

using namespace nuva::odbc::dm;

// unixODBC's narrow entry points, declared from the ODBC reference with the LP64 widths.
extern "C" {
SQLRETURN SQLAllocEnv(SQLHANDLE* env);
SQLRETURN SQLAllocConnect(SQLHANDLE env, SQLHANDLE* dbc);
SQLRETURN SQLDriverConnect(SQLHANDLE dbc, SQLHANDLE window, SQLCHAR* in, SQLSMALLINT inLength,
                           SQLCHAR* out, SQLSMALLINT outMax, SQLSMALLINT* outLength,
                           SQLUSMALLINT completion);
SQLRETURN SQLDisconnect(SQLHANDLE dbc);
SQLRETURN SQLFreeConnect(SQLHANDLE dbc);
SQLRETURN SQLFreeEnv(SQLHANDLE env);
SQLRETURN SQLAllocStmt(SQLHANDLE dbc, SQLHANDLE* stmt);
SQLRETURN SQLSetStmtOption(SQLHANDLE stmt, SQLUSMALLINT option, SQLULEN value);
SQLRETURN SQLExecDirect(SQLHANDLE stmt, SQLCHAR* text, SQLINTEGER length);
SQLRETURN SQLError(SQLHANDLE env, SQLHANDLE dbc, SQLHANDLE stmt, SQLCHAR* state,
                   SQLINTEGER* nativeError, SQLCHAR* message, SQLSMALLINT messageMax,
                   SQLSMALLINT* messageLength);
SQLRETURN SQLNumResultCols(SQLHANDLE stmt, SQLSMALLINT* columns);
SQLRETURN SQLDescribeCol(SQLHANDLE stmt, SQLUSMALLINT column, SQLCHAR* name, SQLSMALLINT nameMax,
                         SQLSMALLINT* nameLength, SQLSMALLINT* sqlType, SQLULEN* columnSize,
                         SQLSMALLINT* decimalDigits, SQLSMALLINT* nullable);
SQLRETURN SQLFetch(SQLHANDLE stmt);
SQLRETURN SQLGetData(SQLHANDLE stmt, SQLUSMALLINT column, SQLSMALLINT targetType,
                     SQLPOINTER buffer, SQLLEN bufferLength, SQLLEN* indicator);
SQLRETURN SQLFreeStmt(SQLHANDLE stmt, SQLUSMALLINT option);
SQLRETURN SQLGetInfo(SQLHANDLE dbc, SQLUSMALLINT infoType, SQLPOINTER buffer,
                     SQLSMALLINT bufferLength, SQLSMALLINT* stringLength);
SQLRETURN SQLCancel(SQLHANDLE stmt);
SQLRETURN SQLBindCol(SQLHANDLE stmt, SQLUSMALLINT column, SQLSMALLINT targetType, SQLPOINTER buffer,
                     SQLLEN bufferLength, SQLLEN* indicator);
SQLRETURN SQLExtendedFetch(SQLHANDLE stmt, SQLUSMALLINT orientation, SQLLEN offset, SQLULEN* rows,
                           SQLUSMALLINT* rowStatus);
SQLRETURN SQLSetPos(SQLHANDLE stmt, SQLULEN row, SQLUSMALLINT operation, SQLUSMALLINT lock);
SQLRETURN SQLRowCount(SQLHANDLE stmt, SQLLEN* count);
}

namespace nuva::odbc::dm {

namespace {

// The initialisers are positional and must follow the field order of Api. Several entries share a
// signature, such as SQLDisconnect, SQLFreeConnect and SQLFreeEnv, so swapping two of those would
// still compile.
const Api unixOdbcApi{
    ::SQLAllocEnv,     ::SQLAllocConnect,  ::SQLDriverConnect, ::SQLDisconnect,
    ::SQLFreeConnect,  ::SQLFreeEnv,       ::SQLAllocStmt,     ::SQLSetStmtOption,
    ::SQLExecDirect,   ::SQLError,         ::SQLNumResultCols, ::SQLDescribeCol,
    ::SQLFetch,        ::SQLGetData,       ::SQLFreeStmt,      ::SQLGetInfo,
    ::SQLCancel,
    ::SQLBindCol,      ::SQLExtendedFetch, ::SQLSetPos,       ::SQLRowCount,
};

std::atomic<const Api*> currentApi{&unixOdbcApi};

}  // namespace

const Api& unixOdbc() noexcept { return unixOdbcApi; }

// The reference stays on the table read here even if a guard swaps the pointer later. Code that
// looks up a handle and then calls the driver manager must therefore take it once and use it for
// both.
const Api& current() noexcept { return *currentApi.load(std::memory_order_acquire); }

// Only the address is kept, so api must outlive the guard.
ScopedApi::ScopedApi(const Api& api) noexcept
    : installed_(&api), previous_(currentApi.exchange(&api, std::memory_order_acq_rel)) {}

ScopedApi::~ScopedApi() {
    // Restored before the sweep, so that a call starting in between takes the previous table and
    // registers nothing under the one being swept.
    currentApi.store(previous_, std::memory_order_release);
    HandleTable::instance().removeAll(installed_);
}

}  // namespace nuva::odbc::dm
