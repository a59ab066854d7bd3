// How a value that fills a "?" placeholder is written into the SQL text: numbers bare, other
// values as one string literal that the value can never leave (the narrow conversion of the
// finished text keeps it so: no character becomes a quote or a backslash there).
#pragma once

#include "autort/string.hpp"
#include "autort/variant.hpp"

namespace nuva {

// What the data source's SQL makes of a string literal.
struct LiteralRules {
    // MySQL and MariaDB (unless the session's sql_mode has NO_BACKSLASH_ESCAPES) read a backslash
    // inside a literal as an escape, so a value's backslashes are doubled there.
    bool backslashEscapes = false;
};

// The text that replaces one placeholder. Raises the platform's errors: 13 for an error value
// (a missing argument included), an array, or an object without a default value; 5 for text
// holding a NUL character; 6 for a number or date that has no text form.
rt::String renderValue(const rt::Variant& value, const LiteralRules& rules);

// A double in decimal with a period, at most 15 significant digits, no trailing zeros; exponent
// form (mantissa, "E", sign, at least two digits) from 1E+15 upwards and below 1E-4 in magnitude.
rt::String formatNumber(double value);

// Whether a text, apart from blanks before and after it, spells a decimal number: optional sign,
// digits with at most one period and at least one digit, optional exponent (E or e, optional sign,
// digits).
bool spellsDecimalNumber(rt::StringView text) noexcept;

}  // namespace nuva
