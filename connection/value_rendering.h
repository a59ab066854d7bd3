// How a value that fills a "?" placeholder is written into the SQL text: first its text (numbers,
// dates and Booleans by fixed rules), then that text fitted to the place where the "?" stands, so
// that the value can never leave that place (the narrow conversion of the finished text keeps it
// so: no character becomes a quote or a backslash there).
#pragma once

#include "autort/string.hpp"
#include "autort/variant.hpp"
#include "connection/number_text.h"
#include "connection/sql_lexer.h"

namespace nuva {

// A value's text before it is fitted to its place.
struct ValueText {
    rt::String text;  // empty for null; the bytes in hexadecimal digits for bytes
    bool number = false;  // written bare outside literals
    bool bytes = false;   // an array of bytes: only code holds it, as the dialect's binary literal
};

// Text that spells a number with more than 15 significant digits (counted from the first digit
// that is not 0 to the last of the whole part, or to the last that is not 0 of the fraction) keeps
// every digit: written bare in plain positional notation where the dialect reads that exactly
// (PostgreSQL, MySQL), else as the text itself, quoted.
// An array of bytes (VT_ARRAY | VT_UI1, one dimension) is its bytes.
// Raises the platform's errors: 13 for an error value (a missing argument included), any other
// array, or an object without a default value; 5 for text holding a NUL character or a lone surrogate, which
// cannot be sent exactly; 6 for a number or date that has no text form.
ValueText valueText(const rt::Variant& value, const LiteralRules& rules);

// Appends the value as written in its place to `out`, the filled text so far; `next` is the
// character of the statement text after the "?" (0 at its end).
// - Code: a number bare; other text between single quotes with quotes doubled, and backslashes
//   doubled where they escape (PostgreSQL: as E'...' when the text holds a backslash); bytes as
//   X'...' (PostgreSQL: E'\\x...'::bytea, exact whatever standard_conforming_strings says).
// - Quoted: the text with the closing quote doubled, and the backslash or U& escape character
//   doubled where it escapes.
// - Comments: the text with line breaks (in a line comment) or the "*/" and "/*" it could form
//   (in a block comment) broken by a blank, and "?" and ";" written as blanks.
// Raises 5 where no form keeps the value in place: a NoSafeForm place, a quote in a string that
// cannot escape it, or bytes anywhere but in code.
void writeValue(rt::String& out, const ValueText& value, const Place& place, const LiteralRules& rules,
                char16_t next);

// The value as written outside any literal or comment.
rt::String renderValue(const rt::Variant& value, const LiteralRules& rules);

// Whether the value's text may hold a backslash: text that does, or an object, whose default
// value is not read here.
bool mayHoldBackslash(const rt::Variant& value) noexcept;

}  // namespace nuva
