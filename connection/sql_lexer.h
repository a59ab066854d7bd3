// Where each "?" of a statement's text stands: in code, inside a string literal or a quoted name,
// inside a comment, or somewhere no value can be written safely. The text is read as the data
// source's SQL reads it (what the lexer asks of each dialect: dialect.h), so that a value written
// for its place can never leave that place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "autort/string.hpp"
#include "connection/dialect.h"

namespace nuva {

// How a value must be written where a "?" stands.
struct Place {
    enum Kind : uint8_t {
        // Outside any literal or comment: a whole value (a number bare, other values quoted).
        Code,
        // Inside a string literal or a quoted name, up to `quote`.
        Quoted,
        // Inside a comment that ends at the end of the line.
        LineComment,
        // Inside a /* */ comment.
        BlockComment,
        // Nowhere a value can be written so that it stays there (a dollar-quoted string, an
        // executable comment, right after a backslash that escapes the "?", or text that the
        // dialect's servers read in more than one way).
        NoSafeForm,
    };
    Kind kind = Code;
    // Quoted: the character that ends the literal or name.
    char16_t quote = 0;
    // Quoted: the quote written twice stands for one (not in bit strings, which have no escape).
    bool doubledQuote = true;
    // Quoted: a backslash escapes the character after it. Code: a literal written here must
    // escape its backslashes.
    bool backslashEscapes = false;
    // Quoted: the escape character of a U& literal or name, which stands for itself written twice
    // (0: none).
    char16_t unicodeEscape = 0;
    // Code, PostgreSQL: a string literal of the text follows the "?" directly or across a line
    // break, and would continue a literal written there.
    bool literalFollows = false;
};

struct Placeholder {
    size_t offset;  // of the "?" in the text
    Place place;
};

// Every "?" of the text in order, each with its place. An unterminated literal or comment runs to
// the end of the text.
std::vector<Placeholder> findPlaceholders(rt::StringView sql, const LiteralRules& rules);

}  // namespace nuva
