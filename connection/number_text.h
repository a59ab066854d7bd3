// How numbers and dates are written as text in a statement: the fixed forms of each kind of value,
// and the digits of text that spells a number.
#pragma once

#include <cstdint>
#include <string>

#include "autort/string.hpp"
#include "autort/types.h"

namespace nuva {

// Integers and amounts exactly, in plain positional notation without trailing zeros after the
// point. A decimal with a scale beyond 28 raises the platform's error 5.
rt::String formatSigned(int64_t value);
rt::String formatUnsigned(uint64_t value);
rt::String formatCurrency(int64_t scaled);
rt::String formatDecimal(const DECIMAL& d);

// An Automation date as YYYY-MM-DD HH:MM:SS, without the time at midnight; the platform's error 6
// outside the years 100 to 9999.
rt::String formatDate(double date);

// A double in decimal with a period, at most 15 significant digits, no trailing zeros; exponent
// form (mantissa, "E", sign, at least two digits) from 1E+15 upwards and below 1E-4 in magnitude.
rt::String formatNumber(double value);

// Whether a text, apart from blanks before and after it, spells a decimal number: optional sign,
// digits with at most one period and at least one digit, optional exponent (E or e, optional sign,
// digits).
bool spellsDecimalNumber(rt::StringView text) noexcept;

// The blanks around text that spells a number: spaces.
inline bool isBlank(char16_t c) noexcept { return c == u' '; }

// The double that a text that spellsDecimalNumber (blanks trimmed) spells, correctly rounded;
// the platform's error 6 beyond the range of a double.
double parseSpelledNumber(rt::StringView spelled);

// Such a text as its digits: the value is digits x 10^exponent, the digits without leading zeros
// and without the zeros that end the fraction, so that their count is the number's significant
// digits.
struct SpelledNumber {
    bool negative = false;
    std::string digits;
    int64_t exponent = 0;
};
SpelledNumber spelledNumber(rt::StringView spelled);

// Every digit in plain positional notation: no exponent, no trailing zeros after the point. The
// platform's error 6 when that is longer than any statement can be.
rt::String positional(const SpelledNumber& number);

}  // namespace nuva
