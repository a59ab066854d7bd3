// Each data source's SQL, described once: one row per dialect (dialect.cpp) says how a data source
// of that dialect is recognised, what the lexer must know to read its text, how a value is written
// as its literals, which column types read otherwise than by default, and which session settings
// change how its literals read. Adding a server is adding a row, named in SqlDialect.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>
#include <utility>

#include "resultset/value_reading.h"

namespace nuva {

enum class SqlDialect : uint8_t {
    // SQLite and any data source not named below: '...' strings; "...", `...` and [...] names
    // ("]" cannot be escaped in the last); -- and non-nesting /* */ comments.
    Standard,
    // MySQL and MariaDB: '...' and "..." strings, `...` names, #, "-- " and /* */ comments,
    // executable /*! */ comments; a text may hold several statements, each read with the settings
    // that the ones before it left.
    MySql,
    // PostgreSQL: '...', E'...', U&'...', B'...', X'...' and dollar-quoted strings, "..." names,
    // -- and nesting /* */ comments.
    PostgreSql,
};

// What the data source's SQL makes of the text: its dialect and the session settings that change
// how a literal is read.
struct LiteralRules {
    SqlDialect dialect = SqlDialect::Standard;
    // A backslash inside a '...' literal escapes the next character: MySQL and MariaDB unless the
    // session's sql_mode has NO_BACKSLASH_ESCAPES (inside "..." strings too), PostgreSQL with
    // standard_conforming_strings off.
    bool backslashEscapes = false;
    // MySQL and MariaDB with ANSI_QUOTES in sql_mode: "..." is a name, not a string.
    bool ansiQuotes = false;
};

// What an ASCII character starts where the lexer meets it in code. Characters from 0x80 on are
// letters.
enum class CharClass : uint8_t {
    Other,         // nothing of its own
    Word,          // a letter, digit or "_": a word, which may introduce a prefixed literal
    Placeholder,   // "?"
    String,        // "'": a string literal
    Name,          // a quoted name, ended by the same character
    DoubleQuote,   // '"' as a string literal, or a name under ANSI_QUOTES
    Bracket,       // "[": a name up to "]"
    StatementEnd,  // ";" that ends a statement which the next one follows
    Dash,          // "-": "--" may start a line comment
    Hash,          // "#": a line comment
    Slash,         // "/": "/*" starts a block comment
    Dollar,        // "$": a dollar-quoted string, when a tag and a "$" follow
};

// The characters that mean something of their own in a dialect's code; every other letter, digit
// and "_" is a word character, anything else nothing.
constexpr std::array<CharClass, 128> charClasses(std::initializer_list<std::pair<char, CharClass>> own) {
    std::array<CharClass, 128> classes{};
    for (int c = 0; c < 128; ++c) {
        const bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        classes[size_t(c)] = word ? CharClass::Word : CharClass::Other;
    }
    for (const auto& [c, cls] : own) classes[size_t(c)] = cls;
    return classes;
}

// What the lexer asks of a dialect, beyond its characters' classes.
struct LexicalFeatures {
    std::array<CharClass, 128> classes;
    bool dashCommentNeedsBlank = false;  // "--" starts a comment only before a blank or control character
    bool carriageReturnEndsLine = false;  // a line comment also ends at a carriage return
    bool nestedComments = false;          // "/*" inside a block comment opens another
    bool nestingReadOtherwise = false;    // servers of the dialect differ on whether block comments nest
    bool executableComments = false;      // /*! ... */ and /*M! ... */ run as code
    bool literalContinues = false;        // a string literal continues in one that follows across a line break
    bool escapeStrings = false;           // E'...' strings, in which a backslash always escapes
    bool unicodeStrings = false;          // U&'...' strings and U&"..." names
    bool bitStrings = false;              // B'...' strings (X'...' ones every dialect has)

    CharClass classOf(char16_t c) const noexcept { return c < 128 ? classes[c] : CharClass::Word; }
};

// A session setting that changes how literals read: the query that asks for it, and what its
// answer (the first column of the first row) sets.
struct SessionSetting {
    struct Reading {
        bool LiteralRules::*flag;
        std::string_view word;  // looked for in the answer, in any letter case
        bool whenFound;         // the flag's value when the answer holds the word (else the opposite)

        // The flag's value by this answer.
        bool valueIn(std::string_view answer) const noexcept;
    };
    const char16_t* query;
    std::span<const Reading> readings;
};

struct Dialect {
    SqlDialect id;
    // Recognised by any of these in the data source's SQL_DBMS_NAME (any letter case); the row
    // without names is the one for every other data source.
    std::span<const std::string_view> dbmsNames;
    // What is assumed of the session before its settings are read, and when they cannot be.
    LiteralRules assumed;
    LexicalFeatures lexical;
    // Text spelling a number beyond 15 significant digits is written bare in positional notation,
    // which the dialect reads exactly; else it stays quoted text.
    bool longNumbersBare = false;
    // An array of bytes in code: these around its hexadecimal digits.
    std::u16string_view bytesBefore;
    std::u16string_view bytesAfter;
    // The column types read otherwise than by default (read_kind.h).
    ValueReading::Rules reads;
    std::span<const SessionSetting> settings;
    // Bound reads (row_fetching.cpp): the driver converts every value of its floating types (the
    // special values included) to a double, so they bind as doubles; and it reads a long value of
    // any row of a block, so rows come in blocks.
    bool bindsDoubles = false;
    bool readsBlocks = false;
};

// The rows, in the order of SqlDialect.
extern const Dialect* const kDialects[3];

inline const Dialect& dialectOf(SqlDialect id) noexcept { return *kDialects[size_t(id)]; }
// The dialect of a data source by its SQL_DBMS_NAME.
const Dialect& dialectNamed(std::string_view dbmsName) noexcept;

}  // namespace nuva
