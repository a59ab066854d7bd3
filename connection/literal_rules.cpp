// What the data source makes of a backslash inside a string literal, asked once per connection.
#include <algorithm>
#include <cctype>
#include <string>

#include "connection/odbc_connection.h"
#include "platform/narrow_text.h"

namespace nuva {

namespace {

bool containsNoCase(std::string text, std::string_view part) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    return text.find(part) != std::string::npos;
}

// The session's sql_mode as the server reports it; empty when it could not be read.
std::string readSqlMode(odbc::Handle hDbc) {
    odbc::OwnedStatement hStmt;
    if (odbc::SQLAllocStmt(hDbc, hStmt.slot()) != odbc::SQL_SUCCESS) return {};
    rt::String query = u"SELECT @@SESSION.sql_mode";
    if (odbc::SQLExecDirect(hStmt.get(), query) != odbc::SQL_SUCCESS) return {};
    if (odbc::SQLFetch(hStmt.get()) != odbc::SQL_SUCCESS) return {};
    std::string mode;
    char chunk[256];
    for (;;) {
        int32_t indicator = 0;
        const odbc::Return result =
            odbc::SQLGetData(hStmt.get(), 1, odbc::SQL_C_CHAR, chunk, sizeof chunk, indicator);
        if (result != odbc::SQL_SUCCESS && result != odbc::SQL_SUCCESS_WITH_INFO) break;
        mode += platform::untilNul(chunk, sizeof chunk);
        if (result == odbc::SQL_SUCCESS) break;
    }
    return mode;
}

}  // namespace

void ODBCConnection::readLiteralRules() noexcept {
    try {
        hLiteralRulesDbc = hDbc;
        bBackslashEscapes = false;
        char dbms[256] = {};
        int16_t length = 0;
        if (odbc::SQLGetInfo(hDbc, odbc::SQL_DBMS_NAME, dbms, sizeof dbms - 1, length) != odbc::SQL_SUCCESS) return;
        const std::string name(platform::untilNul(dbms, sizeof dbms));
        if (!containsNoCase(name, "MYSQL") && !containsNoCase(name, "MARIADB")) return;
        // These servers read a backslash as an escape unless the session says otherwise. When the
        // mode cannot be read, doubling is the safe side: at worst a value gains a backslash.
        const std::string mode = readSqlMode(hDbc);
        bBackslashEscapes = mode.empty() || !containsNoCase(mode, "NO_BACKSLASH_ESCAPES");
    } catch (...) {
        bBackslashEscapes = true;
    }
}

LiteralRules ODBCConnection::literalRules() {
    if (hDbc != 0 && hLiteralRulesDbc != hDbc) readLiteralRules();
    return LiteralRules{.backslashEscapes = bBackslashEscapes};
}

}  // namespace nuva
