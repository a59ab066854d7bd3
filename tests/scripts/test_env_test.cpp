// The servers, drivers and display that scripts/test-env.sh provides, checked the way the
// other test groups use them: through the driver manager with the exported settings.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>

// Last: its macros (None, Bool, Status) break the headers above.
#include <X11/Xlib.h>

namespace {

// An unset and an empty variable count the same. The failure is recorded without stopping the
// test, and the caller carries on with an empty string.
std::string required(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value) {
        ADD_FAILURE() << name << " is not set: run through scripts/test or source scripts/test-env.sh";
        return {};
    }
    return value;
}

// Owns one ODBC handle and frees it on destruction. Copying is disabled because two owners would
// free it twice. The parent handle must outlive this one.
class Handle {
public:
    Handle(SQLSMALLINT type, SQLHANDLE parent) : type_(type) {
        if (!SQL_SUCCEEDED(SQLAllocHandle(type, parent, &h_))) h_ = SQL_NULL_HANDLE;
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() {
        if (h_ != SQL_NULL_HANDLE) SQLFreeHandle(type_, h_);
    }
    SQLHANDLE get() const { return h_; }

    // Returns the first diagnostic record, the five-character SQLSTATE followed by the message, or
    // a question mark if there is none. Call it before another ODBC call on the same handle
    // replaces the record.
    std::string state() const {
        SQLCHAR state[6] = {};
        SQLCHAR text[512] = {};
        SQLINTEGER native = 0;
        SQLSMALLINT len = 0;
        if (!SQL_SUCCEEDED(SQLGetDiagRec(type_, h_, 1, state, &native, text, sizeof text, &len))) return "?";
        return std::string(reinterpret_cast<char*>(state)) + " " + reinterpret_cast<char*>(text);
    }

private:
    SQLSMALLINT type_;
    SQLHANDLE h_ = SQL_NULL_HANDLE;
};

// One connection with its environment. Members are destroyed in reverse order, so dbc is freed
// before the env it was allocated from.
struct Session {
    Handle env{SQL_HANDLE_ENV, SQL_NULL_HANDLE};
    // Optional because the connection handle can be allocated only after connect has set the ODBC
    // version on env.
    std::optional<Handle> dbc;
    bool connected = false;

    // Connects; returns the driver's diagnostics on failure, nothing on success.
    std::optional<std::string> connect(std::string connstr) {
        // The driver manager refuses to allocate a connection handle until the version is set.
        SQLSetEnvAttr(env.get(), SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        dbc.emplace(SQL_HANDLE_DBC, env.get());
        // The string is taken by value since the call wants a writable pointer.
        // SQL_DRIVER_NOPROMPT makes incomplete settings an error instead of opening a dialog.
        SQLRETURN rc = SQLDriverConnect(dbc->get(), nullptr, reinterpret_cast<SQLCHAR*>(connstr.data()), SQL_NTS,
                                        nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
        connected = SQL_SUCCEEDED(rc);
        if (connected) return std::nullopt;
        return dbc->state();
    }

    // Returns the first column of the first row as text. Failures come back as text too, so a
    // failed comparison prints the driver's message. Needs a successful connect before it.
    std::string scalar(std::string sql) {
        Handle stmt(SQL_HANDLE_STMT, dbc->get());
        if (!SQL_SUCCEEDED(SQLExecDirect(stmt.get(), reinterpret_cast<SQLCHAR*>(sql.data()), SQL_NTS)))
            return "error: " + stmt.state();
        if (!SQL_SUCCEEDED(SQLFetch(stmt.get()))) return "error: no row: " + stmt.state();
        // Longer values are cut to 255 characters, which still counts as success.
        char buf[256] = {};
        SQLLEN len = 0;
        if (!SQL_SUCCEEDED(SQLGetData(stmt.get(), 1, SQL_C_CHAR, buf, sizeof buf, &len)))
            return "error: " + stmt.state();
        return len == SQL_NULL_DATA ? "NULL" : buf;
    }

    ~Session() {
        // A connection must be closed before its handle can be freed, and this body runs before
        // the members are destroyed.
        if (connected) SQLDisconnect(dbc->get());
    }
};

std::string pgParts(const std::string& driver, const std::string& pwd) {
    // The braces keep a driver name with a blank in it, such as SQL Server, together as one value.
    return "DRIVER={" + driver + "};Server=" + required("NUVA_TEST_PG_SERVER") +
           ";Port=" + required("NUVA_TEST_PG_PORT") + ";Database=" + required("NUVA_TEST_PG_DATABASE") +
           ";UID=" + required("NUVA_TEST_PG_UID") + ";PWD=" + pwd;
}

std::string mariadbParts(const std::string& pwd) {
    return "DRIVER=MariaDB;Server=" + required("NUVA_TEST_MARIADB_SERVER") + ";Port=" +
           required("NUVA_TEST_MARIADB_PORT") + ";Database=" + required("NUVA_TEST_MARIADB_DATABASE") +
           ";UID=" + required("NUVA_TEST_MARIADB_UID") + ";PWD=" + pwd + ";CHARSET=utf8mb4";
}

std::filesystem::path sqliteFile() {
    // The process id keeps test runs going on at the same time from sharing a file.
    return std::filesystem::temp_directory_path() / ("test_env_" + std::to_string(getpid()) + ".db");
}

// The connection string and the expected answer are functions because the table is built before
// the tests start. Calling them inside a test lets required report a missing variable as that
// test's failure.
struct Reachable {
    const char* name;
    std::string (*connstr)();
    const char* query;
    std::string (*expected)();
};

// GoogleTest finds this by argument type and prints the name instead of the raw bytes of the
// struct.
void PrintTo(const Reachable& c, std::ostream* os) { *os << c.name; }

// The names become part of the test names, so they may hold only letters, digits and underscores.
const Reachable reachable[] = {
    {"PostgreSQL", [] { return required("NUVA_TEST_PG_CONNSTR"); },
     "SELECT current_setting('server_encoding') || '/' || current_user || '/' || current_database()",
     [] { return "UTF8/" + required("NUVA_TEST_PG_UID") + "/" + required("NUVA_TEST_PG_DATABASE"); }},
    {"PostgreSQLFromParts", [] { return pgParts("PostgreSQL", required("NUVA_TEST_PG_PWD")); },
     "SELECT current_database()", [] { return required("NUVA_TEST_PG_DATABASE"); }},
    {"SqlServerNameReachesPostgreSQL", [] { return pgParts("SQL Server", required("NUVA_TEST_PG_PWD")); },
     "SELECT substr(version(), 1, 10)", [] { return std::string("PostgreSQL"); }},
    {"MariaDB", [] { return required("NUVA_TEST_MARIADB_CONNSTR"); },
     "SELECT CONCAT(@@character_set_connection, '/', @@character_set_database, '/', DATABASE())",
     [] { return "utf8mb4/utf8mb4/" + required("NUVA_TEST_MARIADB_DATABASE"); }},
    {"MariaDBFromParts", [] { return mariadbParts(required("NUVA_TEST_MARIADB_PWD")); },
     "SELECT SUBSTRING_INDEX(CURRENT_USER(), '@', 1)", [] { return required("NUVA_TEST_MARIADB_UID"); }},
    {"SQLite",
     [] {
         // Removes a leftover from an earlier run with the same process id, so the driver starts
         // without old data.
         std::filesystem::remove(sqliteFile());
         return "DRIVER=" + required("NUVA_TEST_SQLITE_DRIVER") + ";Database=" + sqliteFile().string();
     },
     "SELECT 'ok'", [] { return std::string("ok"); }},
};

class ServerReachable : public testing::TestWithParam<Reachable> {};

TEST_P(ServerReachable, AnswersThroughTheDriverManager) {
    const Reachable& c = GetParam();
    {
        // The inner block ends the session, and with it the connection, before the database file
        // is deleted.
        Session s;
        auto refused = s.connect(c.connstr());
        ASSERT_FALSE(refused) << *refused;
        EXPECT_EQ(s.scalar(c.query), c.expected());
    }
    // The server cases create no file, and remove simply returns false then.
    std::filesystem::remove(sqliteFile());
}

INSTANTIATE_TEST_SUITE_P(TestEnv, ServerReachable, testing::ValuesIn(reachable),
                         [](const auto& info) { return std::string(info.param.name); });

// Tests of refused connects rely on the servers checking passwords.
TEST(TestEnv, WrongPasswordsAreRefused) {
    // Apart from the password these match the FromParts rows above, so with those passing, a
    // refusal here comes from the password.
    for (const std::string& connstr : {pgParts("PostgreSQL", "wrong"), mariadbParts("wrong")}) {
        Session s;
        EXPECT_TRUE(s.connect(connstr)) << connstr;
    }
}

TEST(TestEnv, DisplayAcceptsClients) {
    required("DISPLAY");
    // A null name makes Xlib read DISPLAY itself; the call above only reports the variable if it
    // is missing.
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    XCloseDisplay(d);
}

}  // namespace
