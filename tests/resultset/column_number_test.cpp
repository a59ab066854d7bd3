// The number a numeric column's text or integer gives: a Double up to 15 significant digits, a
// DECIMAL beyond where one holds the value exactly, the special doubles by name.
#include "resultset/column_number.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace nuva {
namespace {

// "decimal <digits> scale <n>" or "double <value>", to compare in one string.
std::string shown(const ColumnNumber& n) {
    // The flag says which member holds the value: number for a Double, exact for a DECIMAL. The
    // prefix keeps the two kinds apart, so 123 as a Double never equals 123 as a DECIMAL.
    if (!n.decimal) {
        // NaN is named before formatting because printf may show its sign, as in "-nan", and the
        // expected text has none.
        if (std::isnan(n.number)) return "double nan";
        char text[40];
        // Seventeen significant digits tell any two doubles apart, so comparing the strings is as
        // strict as comparing the values. That is why 1e-18 is expected as 1.0000000000000001e-18.
        std::snprintf(text, sizeof text, "double %.17g", n.number);
        return text;
    }
    // The 96-bit mantissa is Hi32 above Lo64. Hi32 must be widened before the shift, since
    // shifting a 32-bit value by 64 is undefined.
    unsigned __int128 mantissa = (static_cast<unsigned __int128>(n.exact.Hi32) << 64) | n.exact.Lo64;
    std::string digits;
    // The body runs at least once, so a zero mantissa gives "0" and not an empty string.
    do {
        digits.insert(digits.begin(), char('0' + int(mantissa % 10)));
        mantissa /= 10;
    } while (mantissa != 0);
    // The scale is printed as stored, without reducing it, so the cases also pin how trailing
    // zeros are dropped: 12345678.1234567890 must come out with scale 9, not 10.
    return std::string("decimal ") + (n.exact.sign & DECIMAL_NEG ? "-" : "") + digits + " scale " +
           std::to_string(n.exact.scale);
}

// Zeros that end a fraction don't count as digits, so 1.000000000000000000 stays a Double, while
// 1000000000000000 has sixteen digits and becomes a DECIMAL. An exponent is worked into mantissa
// and scale: 1234567890123456E+2 gains two zeros at scale 0, and d-3 gives scale 3.
TEST(ColumnNumber, TextBeyondFifteenDigitsIsADecimalWhereOneHoldsItExactly) {
    const struct {
        const char* text;
        const char* value;
    } cases[] = {
        {"123", "double 123"},
        {"123456789012345", "double 123456789012345"},
        {"-0.5", "double -0.5"},
        {"1.5E+10", "double 15000000000"},
        {"12abc", "double 12"},
        {"", "double 0"},
        {"1.000000000000000000", "double 1"},
        {"0.000000000000000001", "double 1.0000000000000001e-18"},
        {"9007199254740993", "decimal 9007199254740993 scale 0"},
        {"-9007199254740993", "decimal -9007199254740993 scale 0"},
        {"1000000000000000", "decimal 1000000000000000 scale 0"},
        {"18446744073709551615", "decimal 18446744073709551615 scale 0"},
        {"12345678.1234567890", "decimal 12345678123456789 scale 9"},
        {"-0.1234567890123456789", "decimal -1234567890123456789 scale 19"},
        {"1234567890123456789012345678", "decimal 1234567890123456789012345678 scale 0"},
        {"12345678901234567890123456789", "decimal 12345678901234567890123456789 scale 0"},
        {"79228162514264337593543950335", "decimal 79228162514264337593543950335 scale 0"},
        {"0.1234567890123456789012345678", "decimal 1234567890123456789012345678 scale 28"},
        // Beyond 96 bits or 28 places: the Double.
        {"79228162514264337593543950336", "double 7.9228162514264338e+28"},
        {"0.12345678901234567890123456789", "double 0.12345678901234568"},
        {"123456789012345678e400", "double inf"},
        // The leading number as the rule reads it: blanks skipped, an E or D exponent, text after.
        {"12345678901234567890abc", "decimal 12345678901234567890 scale 0"},
        {" 1 2345678901234567\t", "decimal 12345678901234567 scale 0"},
        {"1234567890123456E+2", "decimal 123456789012345600 scale 0"},
        {"1234567890123456d-3", "decimal 1234567890123456 scale 3"},
        {"12345678901234567000e-3", "decimal 12345678901234567 scale 0"},
        {"&H1234567890ABCDEF", "double 1.3117684672948997e+18"},
        // The special doubles, by name.
        {"NaN", "double nan"},
        {" nan ", "double nan"},
        {"Infinity", "double inf"},
        {"-Infinity", "double -inf"},
        {"inf", "double inf"},
        {"-INF", "double -inf"},
        {"+infinity", "double inf"},
        {"infinite", "double 0"},
        {"NaN1", "double 0"},
    };
    for (const auto& c : cases) EXPECT_EQ(shown(numberOfText(c.text)), c.value) << "text [" << c.text << "]";
}

// The limit is the count of digits, not whether a Double would be exact: 1000000000000000 fits a
// Double yet is expected as a DECIMAL. The smallest int64_t is listed because its magnitude,
// 9223372036854775808, doesn't fit a positive int64_t.
TEST(ColumnNumber, AnIntegerBeyondFifteenDigitsIsADecimal) {
    const struct {
        int64_t value;
        const char* shown;
    } cases[] = {
        {0, "double 0"},
        {999999999999999, "double 999999999999999"},
        {-999999999999999, "double -999999999999999"},
        {1000000000000000, "decimal 1000000000000000 scale 0"},
        {9007199254740993, "decimal 9007199254740993 scale 0"},
        {std::numeric_limits<int64_t>::max(), "decimal 9223372036854775807 scale 0"},
        {std::numeric_limits<int64_t>::min(), "decimal -9223372036854775808 scale 0"},
    };
    for (const auto& c : cases) EXPECT_EQ(shown(numberOfInteger(c.value)), c.shown) << c.value;
}

}  // namespace
}  // namespace nuva
