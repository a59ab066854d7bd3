// Numbers as text, in the invariant en-US form: period decimal point, comma thousands grouping.
#pragma once

#include <string>

#include "autort/string.hpp"
#include "values/decimal_digits.hpp"

namespace rt::detail {

struct ParsedNumber {
    bool radix = false;     // "&H..." or "&O..." (or "&..."): a bit pattern, in radixValue
    uint64_t radixValue = 0;
    DecimalDigits value;    // otherwise
};

enum class ParseStatus { Ok, NotANumber, Overflow };

struct LocaleData;

// As VarParseNumFromStr reads numbers with NUMPRS_STD: blanks around; a sign before or after the
// number, or parentheses for a negative one; the locale's currency symbol before or after it;
// digits with the locale's digit grouping in the integer part; the locale's decimal separator and
// a fraction; an exponent (E or D). Or &H hex, &O (or &) octal digits.
ParseStatus parseNumber(StringView text, const LocaleData& locale, ParsedNumber& out);

// The blanks around a number: space, tab, carriage return, line feed, no-break space.
inline bool isBlank(char16_t c) noexcept { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == 0xA0; }

// rt::realText with the locale's decimal separator.
String realText(double value, int significantDigits, const LocaleData& locale);
// Plain positional text of an exact value with the locale's decimal separator.
String plainText(const DecimalDigits& d, const LocaleData& locale);

}  // namespace rt::detail
