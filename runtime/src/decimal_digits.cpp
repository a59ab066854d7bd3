/*
 * Holds numbers as a digit string with a power of ten and converts them to and from integers,
 * floating point and text. The constructors pass through makeDigits, whose normal form (no zeros
 * at either end, empty for zero) the rounding and text functions build on.
 */
#include <charconv>
#include <cstdlib>

#include "decimal_digits.hpp"

namespace rt::detail {

DecimalDigits makeDigits(bool negative, std::string digits, int exponent) {
    size_t lead = digits.find_first_not_of('0');
    // Zero loses its sign and exponent here, so there is a single form of it and no "-0".
    if (lead == std::string::npos) return DecimalDigits{false, {}, 0};
    digits.erase(0, lead);
    // Trailing zeros move into the exponent, so equal values have equal digits.
    size_t last = digits.find_last_not_of('0');
    // "120" with exponent 0 becomes "12" with exponent 1.
    exponent += int(digits.size() - last - 1);
    digits.erase(last + 1);
    return DecimalDigits{negative, std::move(digits), exponent};
}

std::string u128Text(u128 v) {
    if (v == 0) return "0";
    std::string s;
    while (v) {
        s.insert(s.begin(), char('0' + int(v % 10)));
        v /= 10;
    }
    return s;
}

DecimalDigits digitsOf(u128 mantissa, int scale, bool negative) {
    return makeDigits(negative, u128Text(mantissa), -scale);
}

namespace {

// Works on the value's own type: 0.1f gives the digit 1, while the same value widened to double
// would need many more digits.
template <class F>
DecimalDigits shortestDigits(F value) {
    char buf[64];
    // Without a precision, to_chars writes the fewest digits that read back as the same value.
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    std::string text(buf, res.ptr);
    // d[.ddd]e±xx
    bool negative = false;
    size_t i = 0;
    if (text[0] == '-') {
        negative = true;
        i = 1;
    }
    size_t e = text.find('e');
    std::string mant = text.substr(i, e - i);
    int exponent = std::atoi(text.c_str() + e + 1);
    std::string digits;
    int fraction = 0;
    for (size_t k = 0; k < mant.size(); ++k) {
        if (mant[k] == '.') {
            fraction = int(mant.size() - k - 1);
            continue;
        }
        digits.push_back(mant[k]);
    }
    // 12.5 is written 1.25e+01: digits 125 with two after the point, so the exponent is 1 - 2 =
    // -1.
    return makeDigits(negative, std::move(digits), exponent - fraction);
}

}  // namespace

DecimalDigits digitsOfDouble(double value) { return shortestDigits(value); }
DecimalDigits digitsOfFloat(float value) { return shortestDigits(value); }

// Works on the magnitude; the sign is left to the caller.
std::optional<u128> roundScaled(const DecimalDigits& d, int scale, u128 limit) {
    if (d.isZero()) return u128(0);
    const int n = int(d.digits.size());
    // Digits in front of the rounding position.
    const long intLen = long(n) + d.exponent + scale;
    // The largest u128 has 39 digits, so a longer result cannot fit, and the loop below stays
    // short.
    if (intLen > 39) return std::nullopt;
    u128 value = 0;
    const u128 maxBeforeDigit = (~u128(0)) / 10;
    for (long k = 0; k < intLen; ++k) {
        // Past the stored digits the exponent supplies zeros: "12" with exponent 1 and scale 2
        // gives 12000.
        int digit = k < n ? d.digits[size_t(k)] - '0' : 0;
        if (value > maxBeforeDigit) return std::nullopt;
        value = value * 10;
        if (value > ~u128(0) - u128(digit)) return std::nullopt;
        value += u128(digit);
    }
    int roundDigit = 0;
    bool sticky = false;
    if (intLen >= 0 && intLen < n) {
        roundDigit = d.digits[size_t(intLen)] - '0';
        sticky = d.digits.find_first_not_of('0', size_t(intLen) + 1) != std::string::npos;
    } else if (intLen < 0) {
        sticky = true;  // the value is below a tenth of the last kept unit
    }
    // An exact half goes to the even neighbour: at scale 0, 12.5 gives 12 and 13.5 gives 14. A
    // nonzero digit further on (sticky) makes it more than half, so 12.51 gives 13.
    if (roundDigit > 5 || (roundDigit == 5 && (sticky || (value & 1)))) {
        if (value == ~u128(0)) return std::nullopt;
        ++value;
    }
    if (value > limit) return std::nullopt;
    return value;
}

std::string plainText(const DecimalDigits& d) {
    if (d.isZero()) return "0";
    std::string out = d.negative ? "-" : "";
    const int n = int(d.digits.size());
    if (d.exponent >= 0) {
        out += d.digits;
        // The point's place decides the form: "12" with exponent 2 is 1200, "125" with -1 is 12.5,
        // and "1" with -3 is 0.001.
        out.append(size_t(d.exponent), '0');
    } else if (-d.exponent < n) {
        out += d.digits.substr(0, size_t(n + d.exponent));
        out += '.';
        out += d.digits.substr(size_t(n + d.exponent));
    } else {
        out += "0.";
        out.append(size_t(-d.exponent - n), '0');
        out += d.digits;
    }
    return out;
}

std::string scientificText(const DecimalDigits& d) {
    if (d.isZero()) return "0";
    // Having no decimal point, the text reads the same whatever point character the C locale uses.
    return (d.negative ? "-" : "") + d.digits + "e" + std::to_string(d.exponent);
}

}  // namespace rt::detail
