// The driver manager's narrow ODBC 2 entry points as one table. Every call of the component goes
// through the table that is current, so a test can put a scripted driver manager in its place.
#pragma once

#include <cstdint>

namespace nuva::odbc::dm {

// The driver manager's own types on LP64 unixODBC: handles are pointers, SQLLEN and SQLULEN 64-bit.
using SQLHANDLE = void*;
using SQLRETURN = int16_t;
using SQLSMALLINT = int16_t;
using SQLUSMALLINT = uint16_t;
using SQLINTEGER = int32_t;
using SQLLEN = int64_t;
using SQLULEN = uint64_t;
using SQLCHAR = unsigned char;
using SQLPOINTER = void*;

struct Api {
    SQLRETURN (*SQLAllocEnv)(SQLHANDLE* env);
    SQLRETURN (*SQLAllocConnect)(SQLHANDLE env, SQLHANDLE* dbc);
    SQLRETURN (*SQLDriverConnect)(SQLHANDLE dbc, SQLHANDLE window, SQLCHAR* in, SQLSMALLINT inLength,
                                  SQLCHAR* out, SQLSMALLINT outMax, SQLSMALLINT* outLength,
                                  SQLUSMALLINT completion);
    SQLRETURN (*SQLDisconnect)(SQLHANDLE dbc);
    SQLRETURN (*SQLFreeConnect)(SQLHANDLE dbc);
    SQLRETURN (*SQLFreeEnv)(SQLHANDLE env);
    SQLRETURN (*SQLAllocStmt)(SQLHANDLE dbc, SQLHANDLE* stmt);
    SQLRETURN (*SQLSetStmtOption)(SQLHANDLE stmt, SQLUSMALLINT option, SQLULEN value);
    SQLRETURN (*SQLExecDirect)(SQLHANDLE stmt, SQLCHAR* text, SQLINTEGER length);
    SQLRETURN (*SQLError)(SQLHANDLE env, SQLHANDLE dbc, SQLHANDLE stmt, SQLCHAR* state,
                          SQLINTEGER* nativeError, SQLCHAR* message, SQLSMALLINT messageMax,
                          SQLSMALLINT* messageLength);
    SQLRETURN (*SQLNumResultCols)(SQLHANDLE stmt, SQLSMALLINT* columns);
    SQLRETURN (*SQLDescribeCol)(SQLHANDLE stmt, SQLUSMALLINT column, SQLCHAR* name,
                                SQLSMALLINT nameMax, SQLSMALLINT* nameLength, SQLSMALLINT* sqlType,
                                SQLULEN* columnSize, SQLSMALLINT* decimalDigits,
                                SQLSMALLINT* nullable);
    SQLRETURN (*SQLFetch)(SQLHANDLE stmt);
    SQLRETURN (*SQLGetData)(SQLHANDLE stmt, SQLUSMALLINT column, SQLSMALLINT targetType,
                            SQLPOINTER buffer, SQLLEN bufferLength, SQLLEN* indicator);
    SQLRETURN (*SQLFreeStmt)(SQLHANDLE stmt, SQLUSMALLINT option);
    SQLRETURN (*SQLGetInfo)(SQLHANDLE dbc, SQLUSMALLINT infoType, SQLPOINTER buffer,
                            SQLSMALLINT bufferLength, SQLSMALLINT* stringLength);
    // Called from another thread than the statement's: a table without it cancels nothing.
    SQLRETURN (*SQLCancel)(SQLHANDLE stmt);
    // Bound reads. A table may leave these null: the component then reads every value with
    // SQLGetData.
    SQLRETURN (*SQLBindCol)(SQLHANDLE stmt, SQLUSMALLINT column, SQLSMALLINT targetType, SQLPOINTER buffer,
                            SQLLEN bufferLength, SQLLEN* indicator);
    SQLRETURN (*SQLExtendedFetch)(SQLHANDLE stmt, SQLUSMALLINT orientation, SQLLEN offset, SQLULEN* rows,
                                  SQLUSMALLINT* rowStatus);
    SQLRETURN (*SQLSetPos)(SQLHANDLE stmt, SQLULEN row, SQLUSMALLINT operation, SQLUSMALLINT lock);
    SQLRETURN (*SQLRowCount)(SQLHANDLE stmt, SQLLEN* count);
};

// The system's unixODBC.
const Api& unixOdbc() noexcept;
// The table every call goes through: unixODBC unless a ScopedApi is installed.
const Api& current() noexcept;

// Installs another driver manager for the guard's lifetime and restores the previous one after.
// Handle numbers registered through the installed table are forgotten when it goes, so none of
// its handles ever reaches another driver manager.
class ScopedApi {
public:
    explicit ScopedApi(const Api& api) noexcept;
    ~ScopedApi();
    ScopedApi(const ScopedApi&) = delete;
    ScopedApi& operator=(const ScopedApi&) = delete;

private:
    const Api* installed_;
    const Api* previous_;
};

}  // namespace nuva::odbc::dm
