// A plain ODBC session of the side-by-side programs: an environment, a connection and one
// statement, made in the constructor and freed in reverse by the destructor, as a careful
// hand-written client does.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <stdexcept>
#include <string>

namespace nuva::side {

inline void check(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE handle, const char* what) {
    if (SQL_SUCCEEDED(rc)) return;
    SQLCHAR state[6] = {}, message[512] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    SQLGetDiagRec(type, handle, 1, state, &native, message, sizeof message, &length);
    throw std::runtime_error(std::string(what) + ": " + reinterpret_cast<char*>(state) + " " +
                             reinterpret_cast<char*>(message));
}

class OdbcSession {
public:
    explicit OdbcSession(const char* connection) {
        SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_);
        SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_);
        try {
            check(SQLDriverConnect(dbc_, nullptr, (SQLCHAR*)connection, SQL_NTS, nullptr, 0, nullptr,
                                   SQL_DRIVER_NOPROMPT),
                  SQL_HANDLE_DBC, dbc_, "connect");
            connected_ = true;
            check(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt_), SQL_HANDLE_DBC, dbc_, "statement");
        } catch (...) {
            free();
            throw;
        }
    }
    OdbcSession(const OdbcSession&) = delete;
    OdbcSession& operator=(const OdbcSession&) = delete;
    ~OdbcSession() { free(); }

    SQLHSTMT stmt() const noexcept { return stmt_; }
    // Executes sql on the statement; with close set, closes its cursor afterwards.
    void exec(const char* sql, bool close = false) {
        check(SQLExecDirect(stmt_, (SQLCHAR*)sql, SQL_NTS), SQL_HANDLE_STMT, stmt_, "SQLExecDirect");
        if (close) SQLFreeStmt(stmt_, SQL_CLOSE);
    }

private:
    void free() noexcept {
        if (stmt_) SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
        if (connected_) SQLDisconnect(dbc_);
        if (dbc_) SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
        if (env_) SQLFreeHandle(SQL_HANDLE_ENV, env_);
        stmt_ = dbc_ = env_ = nullptr;
    }

    SQLHENV env_ = SQL_NULL_HENV;
    SQLHDBC dbc_ = SQL_NULL_HDBC;
    SQLHSTMT stmt_ = SQL_NULL_HSTMT;
    bool connected_ = false;
};

}  // namespace nuva::side
