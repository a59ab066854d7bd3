// Exact decimal values shared by the conversions: text, currency and DECIMAL meet here without
// passing through binary floating point.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace rt::detail {

using u128 = unsigned __int128;
using i128 = __int128;

// (-1)^negative * digits * 10^exponent; digits has no leading zeros, and is empty for zero.
struct DecimalDigits {
    bool negative = false;
    std::string digits;
    int exponent = 0;

    bool isZero() const noexcept { return digits.empty(); }
};

// Normalises a digit string: drops leading zeros (an all-zero value becomes empty).
DecimalDigits makeDigits(bool negative, std::string digits, int exponent);
// The exact value mantissa * 10^-scale.
DecimalDigits digitsOf(u128 mantissa, int scale, bool negative);
// The shortest text that reads back as the same value (finite values only).
DecimalDigits digitsOfDouble(double value);
DecimalDigits digitsOfFloat(float value);

// |value| * 10^scale rounded half to even; nullopt when the result exceeds limit.
std::optional<u128> roundScaled(const DecimalDigits& d, int scale, u128 limit);

// Plain positional text ("-12.5", "0.001", "1200"): no exponent, no trailing fraction zeros.
std::string plainText(const DecimalDigits& d);
// Text that strtod/strtof read exactly ("-125e-1").
std::string scientificText(const DecimalDigits& d);

std::string u128Text(u128 v);

// The digits of |d| * 10^places with halves rounded away from zero, as the formatting calls round.
std::string scaledAwayFromZero(const DecimalDigits& d, int places);

// Exact arithmetic on decimal values (the DECIMAL and currency calls work through these).
int compareDigits(const DecimalDigits& a, const DecimalDigits& b);  // -1, 0, 1
DecimalDigits addDigits(const DecimalDigits& a, const DecimalDigits& b);
DecimalDigits multiplyDigits(const DecimalDigits& a, const DecimalDigits& b);
// a / b (b not zero) to at least `significant` significant digits, with one more nonzero digit
// beyond them when the division is not exact, so that rounding the result rounds the quotient.
DecimalDigits divideDigits(const DecimalDigits& a, const DecimalDigits& b, int significant);

constexpr u128 pow10u(int n) {
    u128 r = 1;
    while (n-- > 0) r *= 10;
    return r;
}

}  // namespace rt::detail
