// The number at the start of a column's text, as a numeric column reports its value.
#pragma once

#include <string_view>

namespace nuva {

// Blanks, tabs and line feeds are skipped wherever they occur. Then an optional sign, digits with
// at most one period (the only decimal separator, whatever the locale) and an optional exponent
// (E or D in either case, optional sign, digits); reading stops at the first character that does
// not fit, and what was read up to there is the value. "&H" and "&O" start a hexadecimal or octal
// integer, rounded once to the nearest double however many digits it has. A text that does not
// begin with a number gives 0. Never fails: a number beyond the range of a double gives an
// infinity.
double leadingNumber(std::string_view text) noexcept;

// The same, and whether the text may say more than that Double: its number has more than 15
// digits, or the text begins with a letter that may start "NaN" or "inf" (column_number.h).
double leadingNumber(std::string_view text, bool& maySayMore) noexcept;

}  // namespace nuva
