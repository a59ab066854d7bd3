// The number a numeric column holds: a Double where a Double holds it, a DECIMAL where a Double
// would round digits away.
#pragma once

#include <cstdint>
#include <string_view>

#include "autort/types.h"
#include "resultset/leading_number.h"

namespace nuva {

struct ColumnNumber {
    bool decimal = false;  // `exact` holds the value; else `number`
    double number = 0;
    DECIMAL exact{};
};

// The value a numeric column's text gives. "NaN", "Infinity" and "inf" (either sign, any letter
// case, blanks around) are those doubles. Any other text gives its leading number
// (leading_number.h): a DECIMAL when the number has more than 15 significant digits (counted from
// the first digit that is not 0 to the last of the whole part, or to the last that is not 0 of the
// fraction) and a DECIMAL holds it exactly (96 bits, at most 28 places), else the Double.
// Most texts are read in one pass; the others go on in readTextCloser.
void readTextCloser(std::string_view text, ColumnNumber& number) noexcept;

inline ColumnNumber numberOfText(std::string_view text) noexcept {
    ColumnNumber out;
    bool maySayMore = false;
    out.number = leadingNumber(text, maySayMore);
    if (maySayMore) readTextCloser(text, out);
    return out;
}

// An integer as the driver converted it: a DECIMAL beyond 15 digits.
ColumnNumber numberOfInteger(int64_t value) noexcept;

}  // namespace nuva
