/*
 * Opens an ODBC connection of its own through the driver manager's function table and reads result
 * sets into plain strings that tests can compare with. The constructor makes the environment and
 * connection handles that exec and query share, and the destructor gives them back in reverse
 * order. Each statement lives in a local wrapper, so it is dropped on a normal return and on a
 * throw alike. query executes, describes the columns, then fetches row by row; a failure to
 * execute, describe or read a value becomes an exception.
 */
#include "tests/resultset/plain_reader.h"

#include <stdexcept>

#include "platform/driver_manager.h"

namespace nuva::test {

namespace {

using namespace odbc::dm;

const Api& api() { return unixOdbc(); }

constexpr SQLLEN kValueBuffer = SQLLEN(1) << 22;
constexpr SQLSMALLINT kNameBuffer = 16384;

// 0 is SQL_SUCCESS and 1 is SQL_SUCCESS_WITH_INFO. Describing and reading in query are stricter
// and accept 0 alone.
bool ok(SQLRETURN result) { return result == 0 || result == 1; }

// Must run before the handles are freed, since the error is kept with them. The zeroed buffers
// leave valid empty strings when there is no error record to read.
std::string diagnostics(SQLHANDLE env, SQLHANDLE dbc, SQLHANDLE stmt) {
    SQLCHAR state[6] = {};
    SQLCHAR message[1024] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    api().SQLError(env, dbc, stmt, state, &native, message, sizeof message, &length);
    return std::string(reinterpret_cast<char*>(state)) + " " + reinterpret_cast<char*>(message);
}

// A statement that is dropped when it goes.
struct Statement {
    explicit Statement(SQLHANDLE dbc) {
        if (!ok(api().SQLAllocStmt(dbc, &handle))) throw std::runtime_error("plain reader: no statement");
    }
    // Option 1 is SQL_DROP, which frees the handle itself and not just its cursor.
    ~Statement() { api().SQLFreeStmt(handle, 1); }
    SQLHANDLE handle = nullptr;
};

}  // namespace

PlainReader::PlainReader(const std::string& connectionString) {
    if (!ok(api().SQLAllocEnv(&env_)) || !ok(api().SQLAllocConnect(env_, &dbc_)))
        throw std::runtime_error("plain reader: no environment or connection handle");
    std::string text = connectionString;
    SQLSMALLINT written = 0;
    if (!ok(api().SQLDriverConnect(dbc_, nullptr, reinterpret_cast<SQLCHAR*>(text.data()),
                                   static_cast<SQLSMALLINT>(text.size()), nullptr, 0, &written, 0))) {
        // A constructor that throws gets no destructor call, so both handles are freed here, after
        // the error text has been read from them.
        const std::string why = diagnostics(env_, dbc_, nullptr);
        api().SQLFreeConnect(dbc_);
        api().SQLFreeEnv(env_);
        throw std::runtime_error("plain reader: cannot connect: " + why);
    }
}

PlainReader::~PlainReader() {
    api().SQLDisconnect(dbc_);
    api().SQLFreeConnect(dbc_);
    api().SQLFreeEnv(env_);
}

void PlainReader::exec(const std::string& sql) {
    Statement stmt(dbc_);
    std::string text = sql;
    if (!ok(api().SQLExecDirect(stmt.handle, reinterpret_cast<SQLCHAR*>(text.data()),
                                static_cast<SQLINTEGER>(text.size()))))
        throw std::runtime_error("plain reader: " + sql + ": " + diagnostics(env_, dbc_, stmt.handle));
}

PlainReader::Result PlainReader::query(const std::string& sql, const std::vector<int16_t>& cTypes) {
    Statement stmt(dbc_);
    std::string text = sql;
    if (!ok(api().SQLExecDirect(stmt.handle, reinterpret_cast<SQLCHAR*>(text.data()),
                                static_cast<SQLINTEGER>(text.size()))))
        throw std::runtime_error("plain reader: " + sql + ": " + diagnostics(env_, dbc_, stmt.handle));
    SQLSMALLINT columns = 0;
    api().SQLNumResultCols(stmt.handle, &columns);

    Result result;
    std::string name(size_t(kNameBuffer), '\0');
    for (SQLUSMALLINT c = 1; c <= SQLUSMALLINT(columns); ++c) {
        SQLSMALLINT length = 0, type = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        // A warning is refused too, since it can mean a cut name. The length test catches a driver
        // that cuts but reports plain success: 16383 bytes and a terminator just fit, 16384 do
        // not.
        if (api().SQLDescribeCol(stmt.handle, c, reinterpret_cast<SQLCHAR*>(name.data()), kNameBuffer, &length,
                                 &type, &size, &digits, &nullable) != 0 ||
            length >= kNameBuffer)
            throw std::runtime_error("plain reader: cannot describe column " + std::to_string(c));
        result.names.emplace_back(name.data(), size_t(length));
        result.types.push_back(type);
    }

    std::vector<char> buffer(static_cast<size_t>(kValueBuffer));
    while (api().SQLFetch(stmt.handle) == 0) {
        auto& row = result.rows.emplace_back();
        for (SQLUSMALLINT c = 1; c <= SQLUSMALLINT(columns); ++c) {
            // Columns count from 1 and cTypes from 0: with two types given, column 2 uses
            // cTypes[1] and column 3 falls back to 1, SQL_C_CHAR.
            const SQLSMALLINT cType = c <= cTypes.size() ? cTypes[c - 1] : 1;
            SQLLEN indicator = 0;
            // -1 is SQL_NULL_DATA, the one negative length accepted; with another, such as -4
            // (SQL_NO_TOTAL), the end of the value would be unknown.
            if (api().SQLGetData(stmt.handle, c, cType, buffer.data(), kValueBuffer, &indicator) != 0 ||
                indicator >= kValueBuffer || (indicator < 0 && indicator != -1))
                throw std::runtime_error("plain reader: cannot read column " + std::to_string(c) + " as C type " +
                                         std::to_string(cType));
            // Cutting at the indicator keeps zero bytes inside a value, and keeps NULL apart from
            // an empty string, whose indicator is 0.
            if (indicator == -1) row.emplace_back(std::nullopt);
            else row.emplace_back(std::string(buffer.data(), size_t(indicator)));
        }
    }
    return result;
}

}  // namespace nuva::test
