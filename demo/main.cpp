// Stand-in demo until the connection class lands: the same job (a new SQLite database, a
// table, a few rows, a report) done straight through the driver manager, so that
// scripts/demo and its driver registration can be checked end to end.
#include <sql.h>
#include <sqlext.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <utility>

namespace {

class Handle {
public:
    Handle(SQLSMALLINT type, SQLHANDLE parent) : type_(type) {
        if (!SQL_SUCCEEDED(SQLAllocHandle(type, parent, &h_))) throw std::runtime_error("SQLAllocHandle failed");
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { SQLFreeHandle(type_, h_); }
    SQLHANDLE get() const { return h_; }
    SQLSMALLINT type() const { return type_; }

private:
    SQLSMALLINT type_;
    SQLHANDLE h_ = SQL_NULL_HANDLE;
};

std::string diagnostics(const Handle& h) {
    SQLCHAR state[6] = {};
    SQLCHAR text[512] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT len = 0;
    if (!SQL_SUCCEEDED(SQLGetDiagRec(h.type(), h.get(), 1, state, &native, text, sizeof text, &len)))
        return "no diagnostics";
    return std::string(reinterpret_cast<char*>(state)) + ": " + reinterpret_cast<char*>(text);
}

// Disconnects before the handle goes, however main ends.
struct Connected {
    const Handle& dbc;
    ~Connected() { SQLDisconnect(dbc.get()); }
};

void check(SQLRETURN rc, const Handle& h, const char* what) {
    if (!SQL_SUCCEEDED(rc)) throw std::runtime_error(std::string(what) + " failed (" + diagnostics(h) + ")");
}

void exec(const Handle& dbc, const std::string& sql) {
    Handle stmt(SQL_HANDLE_STMT, dbc.get());
    std::string text = sql;
    check(SQLExecDirect(stmt.get(), reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS), stmt, sql.c_str());
    std::printf("  %s\n", sql.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DATABASE-FILE\n", argv[0]);
        return 2;
    }
    try {
        Handle env(SQL_HANDLE_ENV, SQL_NULL_HANDLE);
        check(SQLSetEnvAttr(env.get(), SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0), env,
              "SQLSetEnvAttr");
        Handle dbc(SQL_HANDLE_DBC, env.get());
        std::string connect = std::string("DRIVER=SQLite3;Database=") + argv[1];
        check(SQLDriverConnect(dbc.get(), nullptr, reinterpret_cast<SQLCHAR*>(connect.data()), SQL_NTS, nullptr, 0,
                               nullptr, SQL_DRIVER_NOPROMPT),
              dbc, "connect");
        Connected connected{dbc};
        std::printf("connected: %s\n", connect.c_str());

        exec(dbc, "CREATE TABLE fruit (name TEXT, price REAL)");
        for (auto [name, price] : {std::pair{"apple", "0.5"}, {"pear", "0.75"}, {"plum", "0.2"}})
            exec(dbc, std::string("INSERT INTO fruit VALUES ('") + name + "', " + price + ")");

        Handle stmt(SQL_HANDLE_STMT, dbc.get());
        std::string count = "SELECT COUNT(*) FROM fruit";
        check(SQLExecDirect(stmt.get(), reinterpret_cast<SQLCHAR*>(count.data()), SQL_NTS), stmt, "count");
        SQLINTEGER rows = 0;
        check(SQLFetch(stmt.get()), stmt, "fetch");
        check(SQLGetData(stmt.get(), 1, SQL_C_SLONG, &rows, 0, nullptr), stmt, "read");
        std::printf("table fruit holds %d rows\n", static_cast<int>(rows));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "nuva_demo: %s\n", e.what());
        return 1;
    }
    return 0;
}
