// The narrow ODBC 2 functions the component calls, with the component's widths: handles are 32-bit
// numbers (0 = none), results 16-bit, lengths and indicators 32-bit. Each call looks its handles up
// in the handle table (an unknown, freed or wrong-kind number reaches the driver manager as a null
// handle, which answers SQL_INVALID_HANDLE), converts text to the narrow code page with lengths in
// bytes, and goes through the current driver-manager table.
#pragma once

#include <cstdint>

#include "autort/events.hpp"
#include "autort/string.hpp"
#include "platform/narrow_text.h"
#include "platform/driver_manager.h"
#include "platform/handle_table.h"
#include "platform/odbc_handle.h"

namespace nuva::odbc {

// The results (Return is declared with the handles that give one when they are released).
inline constexpr Return SQL_SUCCESS = 0;
inline constexpr Return SQL_SUCCESS_WITH_INFO = 1;
inline constexpr Return SQL_ERROR = -1;
inline constexpr Return SQL_INVALID_HANDLE = -2;
inline constexpr Return SQL_NO_DATA_FOUND = 100;

inline constexpr int32_t SQL_NULL_DATA = -1;
inline constexpr int32_t SQL_NO_TOTAL = -4;

inline constexpr uint16_t SQL_CLOSE = 0;
inline constexpr uint16_t SQL_DROP = 1;
inline constexpr uint16_t SQL_QUERY_TIMEOUT = 0;
inline constexpr uint16_t SQL_DRIVER_NOPROMPT = 0;
inline constexpr uint16_t SQL_DRIVER_COMPLETE = 1;
inline constexpr int16_t SQL_C_CHAR = 1;
inline constexpr int16_t SQL_C_SBIGINT = -25;
inline constexpr int16_t SQL_C_DOUBLE = 8;
inline constexpr int16_t SQL_C_BINARY = -2;
inline constexpr uint16_t SQL_DBMS_NAME = 17;
inline constexpr uint16_t SQL_GETDATA_EXTENSIONS = 81;
inline constexpr uint32_t SQL_GD_ANY_COLUMN = 1;
inline constexpr uint32_t SQL_GD_ANY_ORDER = 2;
inline constexpr uint32_t SQL_GD_BLOCK = 4;
inline constexpr uint32_t SQL_GD_BOUND = 8;
inline constexpr uint16_t SQL_ROWSET_SIZE = 9;
inline constexpr uint16_t SQL_UNBIND = 2;
inline constexpr uint16_t SQL_FETCH_NEXT = 1;
inline constexpr uint16_t SQL_POSITION = 0;
inline constexpr uint16_t SQL_LOCK_NO_CHANGE = 0;
inline constexpr uint16_t SQL_ROW_SUCCESS = 0;
inline constexpr uint16_t SQL_ROW_NOROW = 3;
inline constexpr uint16_t SQL_ROW_ERROR = 5;
inline constexpr uint16_t SQL_ROW_SUCCESS_WITH_INFO = 6;

// Allocation registers the handle the driver manager wrote (also when it reports a failure, so that
// the caller can release it); the number written is 0 when it wrote none.
Return SQLAllocEnv(Handle& hEnv);
Return SQLAllocConnect(Handle hEnv, Handle& hDbc);
Return SQLAllocStmt(Handle hDbc, Handle& hStmt);

// Release forgets the number once the driver manager freed the handle; a disconnect forgets the
// connection's statements, which the driver manager frees with it. The component releases its
// handles only through odbc::Owned (odbc_handle.h), which calls these.
Return SQLDisconnect(Handle hDbc);
Return SQLFreeConnect(Handle hDbc);
Return SQLFreeEnv(Handle hEnv);
Return SQLFreeStmt(Handle hStmt, uint16_t option);

// No window: the driver's dialogs are never shown. connectionString is converted for the call
// and converted back after it; a text over 32,767 bytes fails with the platform's overflow error
// before the call. outBuffer may be null with outMax 0.
Return SQLDriverConnect(Handle hDbc, rt::String& connectionString, char* outBuffer, int16_t outMax,
                        int16_t& outLength, uint16_t completion);

// The value goes to the driver manager as the unsigned 32-bit number it is.
Return SQLSetStmtOption(Handle hStmt, uint16_t option, uint32_t value);

// text is converted for the call (its length in bytes) and converted back after it: in the code
// page of the moment, or in the one given.
Return SQLExecDirect(Handle hStmt, rt::String& text);
Return SQLExecDirect(Handle hStmt, rt::String& text, const platform::CodePage& codePage);

// state needs 6 bytes; message messageMax bytes.
Return SQLError(Handle hEnv, Handle hDbc, Handle hStmt, char* state, int32_t& nativeError,
                char* message, int16_t messageMax, int16_t& messageLength);

Return SQLNumResultCols(Handle hStmt, int16_t& columns);

// A column size beyond 32 bits arrives as 0xFFFFFFFF. Outputs the driver leaves alone keep their
// values.
Return SQLDescribeCol(Handle hStmt, uint16_t column, char* name, int16_t nameMax, int16_t& nameLength,
                      int16_t& sqlType, uint32_t& columnSize, int16_t& decimalDigits,
                      int16_t& nullable);

Return SQLFetch(Handle hStmt);

// The indicator keeps SQL_NULL_DATA and SQL_NO_TOTAL; a length beyond 31 bits arrives as
// INT32_MAX. An indicator the driver leaves alone keeps its value.
Return SQLGetData(Handle hStmt, uint16_t column, int16_t targetType, void* buffer, int32_t bufferLength,
                  int32_t& indicator);

// Whether the current driver-manager table has the calls of bound reads (a scripted one may not).
bool HasBoundReads() noexcept;

// Binds a column to cells the caller owns, which must stay until the statement is unbound or
// freed; the indicators are the driver manager's own width.
Return SQLBindCol(Handle hStmt, uint16_t column, int16_t targetType, void* cells, int64_t cellWidth,
                  dm::SQLLEN* indicators);

// The rows the statement's result has, as the driver knows them after the execution: -1 where
// it does not (it reads them from the server as they are fetched).
Return SQLRowCount(Handle hStmt, int64_t& count);

// A statement looked up once for a run of calls that nothing between them can free (the reads of
// one row, by the set that owns the statement): each call then skips the handle table. A number
// that names no live statement resolves to the null handle, as a look-up per call would.
class ResolvedStatement {
public:
    explicit ResolvedStatement(Handle hStmt) noexcept;
    Handle number() const noexcept { return number_; }

private:
    friend inline Return SQLFetch(const ResolvedStatement& hStmt);
    friend inline Return SQLGetData(const ResolvedStatement& hStmt, uint16_t column, int16_t targetType, void* buffer,
                                    int32_t bufferLength, int32_t& indicator);
    friend inline Return SQLExtendedFetch(const ResolvedStatement& hStmt, dm::SQLULEN& rows, uint16_t* rowStatus);
    friend inline Return SQLSetPos(const ResolvedStatement& hStmt, uint64_t row);
    Handle number_;
    const dm::Api* api_;
    void* handle_;
};

// Inline: these are the calls of every row.
inline Return SQLFetch(const ResolvedStatement& hStmt) { return hStmt.api_->SQLFetch(hStmt.handle_); }

inline Return SQLGetData(const ResolvedStatement& hStmt, uint16_t column, int16_t targetType, void* buffer,
                         int32_t bufferLength, int32_t& indicator) {
    dm::SQLLEN length = indicator;
    const Return result = hStmt.api_->SQLGetData(hStmt.handle_, column, targetType, buffer, bufferLength, &length);
    indicator = length > INT32_MAX ? INT32_MAX : length < INT32_MIN ? INT32_MIN : static_cast<int32_t>(length);
    return result;
}

// The next block of rows (SQL_ROWSET_SIZE of them): rows gets how many came, rowStatus one
// status a row.
inline Return SQLExtendedFetch(const ResolvedStatement& hStmt, dm::SQLULEN& rows, uint16_t* rowStatus) {
    return hStmt.api_->SQLExtendedFetch(hStmt.handle_, SQL_FETCH_NEXT, 0, &rows, rowStatus);
}

// Makes row (from 1) of the block the one SQLGetData reads.
inline Return SQLSetPos(const ResolvedStatement& hStmt, uint64_t row) {
    return hStmt.api_->SQLSetPos(hStmt.handle_, row, SQL_POSITION, SQL_LOCK_NO_CHANGE);
}

Return SQLGetInfo(Handle hDbc, uint16_t infoType, void* buffer, int16_t bufferLength,
                  int16_t& stringLength);

// Asks the driver to stop what the statement is doing on another thread (a driver call cancelled
// so fails with the driver's error). SQL_ERROR when the driver manager's table has no SQLCancel.
Return SQLCancel(Handle hStmt);

// Around a call on a statement that may take long (executing, fetching): while it lives, the host's
// request to end the thread's wait (RtEndWait) cancels the statement's work, from the runtime's
// cancelling thread. It outlives any cancel it started, so the statement may be freed after it.
class CancellableStatement {
public:
    explicit CancellableStatement(Handle hStmt) noexcept;

private:
    rt::CancellableCall call_;
};

}  // namespace nuva::odbc
