// What the data source's SQL makes of the text around a placeholder: its dialect, recognised once
// per connection, and the session settings that change how literals read, asked again when a fill
// meets a backslash. What to recognise and what to ask is the dialect's row (dialect.h).
#include <optional>
#include <string>

#include "connection/dialect.h"
#include "connection/odbc_connection.h"
#include "connection/placeholder_fill.h"
#include "platform/narrow_text.h"

namespace nuva {

// Runs as every other statement of the connection does (its time-out, its code page); a failure
// raises as theirs do.
std::optional<std::string> ODBCConnection::readSetting(const char16_t* query) {
    odbc::Statement hStmt;
    rt::String text = query;
    AllocAndExecute(hStmt, text);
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

void ODBCConnection::readLiteralRules() noexcept {
    hLiteralRulesDbc_ = hDbc_.get();
    literals_ = LiteralRules{};
    readDialect();
    readRowFetching();
}

void ODBCConnection::readDialect() noexcept {
    const Dialect* dialect = nullptr;
    try {
        char dbms[256] = {};
        int16_t length = 0;
        if (odbc::SQLGetInfo(hDbc_.get(), odbc::SQL_DBMS_NAME, dbms, sizeof dbms - 1, length) != odbc::SQL_SUCCESS) return;
        dialect = &dialectNamed(platform::untilNul(dbms, sizeof dbms));
    } catch (...) {
        return;
    }
    literals_ = dialect->assumed;
    if (!dialect->settings.empty()) readSessionLiteralRules();
}

// Unread settings keep what was known.
void ODBCConnection::readSessionLiteralRules() noexcept {
    for (const SessionSetting& setting : dialectOf(literals_.dialect).settings) {
        try {
            if (const std::optional<std::string> answer = readSetting(setting.query))
                for (const SessionSetting::Reading& reading : setting.readings)
                    literals_.*reading.flag = reading.valueIn(*answer);
        } catch (...) {
        }
    }
}

LiteralRules ODBCConnection::literalRules(rt::StringView sql, rt::SafeArrayRef values) {
    if (hDbc_ && hLiteralRulesDbc_ != hDbc_.get()) readLiteralRules();
    else if (hDbc_ && !dialectOf(literals_.dialect).settings.empty() && fillMeetsBackslash(sql, values))
        readSessionLiteralRules();
    return literals_;
}

}  // namespace nuva
