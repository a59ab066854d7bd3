#include "connection/dialect.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "resultset/sql_data_types.h"

namespace nuva {

namespace {

using Reading = SessionSetting::Reading;
constexpr ReadKind kInteger = ReadKind::Integer;

// SQLite, and any data source no other row names. A column may hold any text: its floating
// columns read the number their text gives. A bare number beyond 64 bits reads as a double, but
// quoted text converts as its column needs.
constexpr Dialect kStandard{
    .id = SqlDialect::Standard,
    .dbmsNames = {},
    .assumed = {SqlDialect::Standard},
    .lexical = {.classes = charClasses({{'?', CharClass::Placeholder},
                                        {'\'', CharClass::String},
                                        {'"', CharClass::Name},
                                        {'`', CharClass::Name},
                                        {'[', CharClass::Bracket},
                                        {'-', CharClass::Dash},
                                        {'/', CharClass::Slash},
                                        {'$', CharClass::Word}}),
                // SQLite does not nest comments, SQL Server does.
                .nestingReadOtherwise = true},
    .longNumbersBare = false,
    .bytesBefore = u"X'",
    .bytesAfter = u"'",
    .reads = {{SQLFloat, ReadKind::Number}, {SQLDouble, ReadKind::Number}},
    .settings = {},
    // SQLite's driver refuses SQLSetPos, which a long value in a block needs.
};

// MySQL and MariaDB. The integer types whose every value these servers send as a plain decimal
// integer within 64 signed bits read through the driver's integer conversion (BIGINT is not among
// them: BIGINT UNSIGNED goes beyond), and so does MariaDB's BIT, whose text is its raw byte.
constexpr std::string_view kMySqlNames[] = {"MYSQL", "MARIADB"};
constexpr Reading kSqlMode[] = {{&LiteralRules::backslashEscapes, "NO_BACKSLASH_ESCAPES", false},
                                {&LiteralRules::ansiQuotes, "ANSI_QUOTES", true}};
constexpr SessionSetting kMySqlSettings[] = {{u"SELECT @@SESSION.sql_mode", kSqlMode}};

constexpr Dialect kMySql{
    .id = SqlDialect::MySql,
    .dbmsNames = kMySqlNames,
    // These servers read a backslash as an escape unless the session says otherwise. When the mode
    // cannot be read, doubling is the safe side: at worst a value gains a backslash.
    .assumed = {SqlDialect::MySql, true},
    .lexical = {.classes = charClasses({{'?', CharClass::Placeholder},
                                        {'\'', CharClass::String},
                                        {'"', CharClass::DoubleQuote},
                                        {'`', CharClass::Name},
                                        {';', CharClass::StatementEnd},
                                        {'-', CharClass::Dash},
                                        {'#', CharClass::Hash},
                                        {'/', CharClass::Slash},
                                        {'$', CharClass::Word}}),
                .dashCommentNeedsBlank = true,
                .executableComments = true,
                .bitStrings = true},
    .longNumbersBare = true,
    .bytesBefore = u"X'",
    .bytesAfter = u"'",
    .reads = {{kTinyInt, kInteger}, {SQLSmallInt, kInteger}, {SQLInteger, kInteger}, {kBit, kInteger}},
    .settings = kMySqlSettings,
    .bindsDoubles = true,
    // Not blocks: MariaDB's driver reads another row than the one positioned in a block.
};

// PostgreSQL. Its integer types read through the driver's integer conversion. Bytes are written
// exact whatever standard_conforming_strings says.
constexpr std::string_view kPostgreSqlNames[] = {"POSTGRESQL"};
constexpr Reading kConformingStrings[] = {{&LiteralRules::backslashEscapes, "OFF", true}};
constexpr SessionSetting kPostgreSqlSettings[] = {{u"SHOW standard_conforming_strings", kConformingStrings}};

constexpr Dialect kPostgreSql{
    .id = SqlDialect::PostgreSql,
    .dbmsNames = kPostgreSqlNames,
    .assumed = {SqlDialect::PostgreSql},
    .lexical = {.classes = charClasses({{'?', CharClass::Placeholder},
                                        {'\'', CharClass::String},
                                        {'"', CharClass::Name},
                                        {'-', CharClass::Dash},
                                        {'/', CharClass::Slash},
                                        {'$', CharClass::Dollar}}),
                .carriageReturnEndsLine = true,
                .nestedComments = true,
                .literalContinues = true,
                .escapeStrings = true,
                .unicodeStrings = true,
                .bitStrings = true},
    .longNumbersBare = true,
    .bytesBefore = u"E'\\\\x",
    .bytesAfter = u"'::bytea",
    .reads = {{SQLSmallInt, kInteger}, {SQLInteger, kInteger}, {kBigInt, kInteger}},
    .settings = kPostgreSqlSettings,
    .bindsDoubles = true,
    .readsBlocks = true,
};

bool containsNoCase(std::string_view text, std::string_view part) {
    return std::search(text.begin(), text.end(), part.begin(), part.end(), [](char a, char b) {
               return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
           }) != text.end();
}

}  // namespace

constexpr const Dialect* const kDialects[3] = {&kStandard, &kMySql, &kPostgreSql};
static_assert(kDialects[size_t(SqlDialect::Standard)]->id == SqlDialect::Standard);
static_assert(kDialects[size_t(SqlDialect::MySql)]->id == SqlDialect::MySql);
static_assert(kDialects[size_t(SqlDialect::PostgreSql)]->id == SqlDialect::PostgreSql);

bool SessionSetting::Reading::valueIn(std::string_view answer) const noexcept {
    return containsNoCase(answer, word) == whenFound;
}

const Dialect& dialectNamed(std::string_view dbmsName) noexcept {
    for (const Dialect* d : kDialects)
        for (std::string_view name : d->dbmsNames)
            if (containsNoCase(dbmsName, name)) return *d;
    return kStandard;
}

}  // namespace nuva
