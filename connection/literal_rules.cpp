// What the data source's SQL makes of the text around a placeholder: its dialect, asked once per
// connection, and the session settings that change how backslashes read, asked again when a fill
// meets a backslash.
#include <algorithm>
#include <cctype>
#include <optional>
#include <string>

#include "connection/odbc_connection.h"
#include "connection/placeholder_fill.h"
#include "platform/narrow_text.h"

namespace nuva {

namespace {

bool containsNoCase(std::string text, std::string_view part) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    return text.find(part) != std::string::npos;
}

// The first column of the first row of a query, as text; nothing when it could not be read.
std::optional<std::string> readSetting(odbc::Handle hDbc, const char16_t* query) {
    odbc::Statement hStmt;
    if (odbc::SQLAllocStmt(hDbc, hStmt.slot()) != odbc::SQL_SUCCESS) return std::nullopt;
    rt::String text = query;
    if (odbc::SQLExecDirect(hStmt.get(), text) != odbc::SQL_SUCCESS) return std::nullopt;
    if (odbc::SQLFetch(hStmt.get()) != odbc::SQL_SUCCESS) return std::nullopt;
    std::string value;
    char chunk[256];
    for (;;) {
        int32_t indicator = 0;
        const odbc::Return result =
            odbc::SQLGetData(hStmt.get(), 1, odbc::SQL_C_CHAR, chunk, sizeof chunk, indicator);
        if (result != odbc::SQL_SUCCESS && result != odbc::SQL_SUCCESS_WITH_INFO) return std::nullopt;
        value += platform::untilNul(chunk, sizeof chunk);
        if (result == odbc::SQL_SUCCESS) return value;
    }
}

}  // namespace

void ODBCConnection::readLiteralRules() noexcept {
    hLiteralRulesDbc_ = hDbc_.get();
    literals_ = LiteralRules{};
    readDialect();
    readRowFetching();
}

void ODBCConnection::readDialect() noexcept {
    try {
        char dbms[256] = {};
        int16_t length = 0;
        if (odbc::SQLGetInfo(hDbc_.get(), odbc::SQL_DBMS_NAME, dbms, sizeof dbms - 1, length) != odbc::SQL_SUCCESS) return;
        const std::string name(platform::untilNul(dbms, sizeof dbms));
        if (containsNoCase(name, "MYSQL") || containsNoCase(name, "MARIADB")) {
            // These servers read a backslash as an escape unless the session says otherwise. When
            // the mode cannot be read, doubling is the safe side: at worst a value gains a backslash.
            literals_.dialect = SqlDialect::MySql;
            literals_.backslashEscapes = true;
        } else if (containsNoCase(name, "POSTGRESQL")) {
            literals_.dialect = SqlDialect::PostgreSql;
        } else {
            return;
        }
    } catch (...) {
        return;
    }
    readSessionLiteralRules();
}

// Unread settings keep what was known.
void ODBCConnection::readSessionLiteralRules() noexcept {
    try {
        if (literals_.dialect == SqlDialect::MySql) {
            if (const auto mode = readSetting(hDbc_.get(), u"SELECT @@SESSION.sql_mode")) {
                literals_.backslashEscapes = !containsNoCase(*mode, "NO_BACKSLASH_ESCAPES");
                literals_.ansiQuotes = containsNoCase(*mode, "ANSI_QUOTES");
            }
        } else if (literals_.dialect == SqlDialect::PostgreSql) {
            if (const auto conforming = readSetting(hDbc_.get(), u"SHOW standard_conforming_strings"))
                literals_.backslashEscapes = containsNoCase(*conforming, "OFF");
        }
    } catch (...) {
    }
}

LiteralRules ODBCConnection::literalRules(rt::StringView sql, rt::SafeArrayRef values) {
    if (hDbc_ && hLiteralRulesDbc_ != hDbc_.get()) readLiteralRules();
    else if (hDbc_ && literals_.dialect != SqlDialect::Standard && fillMeetsBackslash(sql, values))
        readSessionLiteralRules();
    return literals_;
}

}  // namespace nuva
