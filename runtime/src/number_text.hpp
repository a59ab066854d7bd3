// Numbers as text, in the invariant en-US form: period decimal point, comma thousands grouping.
#pragma once

#include <string>

#include "autort/string.hpp"
#include "decimal_digits.hpp"

namespace rt::detail {

struct ParsedNumber {
    bool radix = false;     // "&H..." or "&O..." (or "&..."): a bit pattern, in radixValue
    uint64_t radixValue = 0;
    DecimalDigits value;    // otherwise
};

enum class ParseStatus { Ok, NotANumber, Overflow };

// Blanks around, an optional sign, digits with optional comma grouping in the integer part,
// an optional fraction and an optional exponent (E or D); or &H hex / &O octal digits.
ParseStatus parseNumber(StringView text, ParsedNumber& out);

bool isBlank(char16_t c) noexcept;
StringView trimBlanks(StringView text) noexcept;

// Text of a Double with 15 significant digits and of a Single with 7, as the platform writes
// them: positional unless the exponent is below -4 or reaches the digit count ("1E+15").
std::string realText(double value, int significantDigits);

}  // namespace rt::detail
