/*
 * Does exact decimal arithmetic on numbers held as a sign, a string of digits and a power of ten.
 * Integers with a scale and floating-point values are converted into this form, combined by
 * schoolbook methods on the digit strings, and turned back into a scaled integer or text. Results
 * are normalised through makeDigits, and the comparison and the arithmetic rely on that form: no
 * leading or trailing zeros, and no digits at all for zero. Addition and multiplication lose
 * nothing; division stops after a requested number of digits and marks a remainder, so that a
 * later rounding still comes out right.
 */
#include <algorithm>
#include <charconv>
#include <vector>
#include <cstdlib>

#include "values/decimal_digits.hpp"

namespace rt::detail {

// Brings a number to its normal form. "01500" with exponent -3 loses its leading zero, then its
// two trailing zeros raise the exponent to -1, leaving "15", which is 1.5.
DecimalDigits makeDigits(bool negative, std::string digits, int exponent) {
    size_t lead = digits.find_first_not_of('0');
    // All zeros, or no digits, give the one form of zero: not negative, empty, exponent 0.
    if (lead == std::string::npos) return DecimalDigits{false, {}, 0};
    digits.erase(0, lead);
    // Trailing zeros move into the exponent, so equal values have equal digits.
    size_t last = digits.find_last_not_of('0');
    exponent += int(digits.size() - last - 1);
    digits.erase(last + 1);
    return DecimalDigits{negative, std::move(digits), exponent};
}

std::string u128Text(u128 v) {
    // The loop below writes nothing for 0, so it is handled apart.
    if (v == 0) return "0";
    std::string s;
    while (v) {
        s.insert(s.begin(), char('0' + int(v % 10)));
        v /= 10;
    }
    return s;
}

// The scale counts decimal places, so it becomes a negative exponent: 12500 with scale 4 is 125
// with exponent -2, or 1.25.
DecimalDigits digitsOf(u128 mantissa, int scale, bool negative) {
    return makeDigits(negative, u128Text(mantissa), -scale);
}

namespace {

template <class F>
DecimalDigits shortestDigits(F value) {
    char buf[64];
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
    // Removing the point turns the fraction digits into whole ones, so the exponent drops by their
    // number: 1.25e+02 becomes 125 with exponent 0.
    return makeDigits(negative, std::move(digits), exponent - fraction);
}

}  // namespace

DecimalDigits digitsOfDouble(double value) { return shortestDigits(value); }
// Converted as a float, not widened first: 0.1f gives the digit 1, where the widened double would
// show its float error.
DecimalDigits digitsOfFloat(float value) { return shortestDigits(value); }

// Gives the magnitude times ten to the power of scale as an integer, rounded half to even, or
// nullopt when that exceeds limit. The sign is left to the caller. For 1.25 at scale 1 two digits
// are kept, 12; the dropped 5 is an exact tie and 12 is even, so the result is 12.
std::optional<u128> roundScaled(const DecimalDigits& d, int scale, u128 limit) {
    if (d.isZero()) return u128(0);
    const int n = int(d.digits.size());
    // Digits in front of the rounding position.
    const long intLen = long(n) + d.exponent + scale;
    // The largest 128-bit integer has 39 digits. This also bounds the loop below for huge
    // exponents.
    if (intLen > 39) return std::nullopt;
    u128 value = 0;
    const u128 maxBeforeDigit = (~u128(0)) / 10;
    for (long k = 0; k < intLen; ++k) {
        // Past the stored digits the exponent stands for zeros, so 15 at scale 2 gives 1500.
        int digit = k < n ? d.digits[size_t(k)] - '0' : 0;
        // Unsigned arithmetic would wrap silently, so the multiplication and the addition are each
        // checked beforehand.
        if (value > maxBeforeDigit) return std::nullopt;
        value = value * 10;
        if (value > ~u128(0) - u128(digit)) return std::nullopt;
        value += u128(digit);
    }
    int roundDigit = 0;
    bool sticky = false;
    if (intLen >= 0 && intLen < n) {
        roundDigit = d.digits[size_t(intLen)] - '0';
        // Sticky records whether anything non-zero follows the rounding digit, which tells a tie
        // from a value above one half.
        sticky = d.digits.find_first_not_of('0', size_t(intLen) + 1) != std::string::npos;
    } else if (intLen < 0) {
        sticky = true;  // the value is below a tenth of the last kept unit
    }
    if (roundDigit > 5 || (roundDigit == 5 && (sticky || (value & 1)))) {
        if (value == ~u128(0)) return std::nullopt;
        ++value;
    }
    // Checked after rounding, because rounding up can take the value past the limit.
    if (value > limit) return std::nullopt;
    return value;
}

// Like roundScaled, but ties go away from zero and the result is a digit string, so its size is
// not limited. The sign is ignored here too.
std::string scaledAwayFromZero(const DecimalDigits& d, int places) {
    if (d.isZero()) return "0";
    const long shift = long(d.exponent) + places;
    if (shift >= 0) return d.digits + std::string(size_t(shift), '0');
    const size_t cut = size_t(-shift), n = d.digits.size();
    std::string kept = cut < n ? d.digits.substr(0, n - cut) : std::string();
    // The first dropped digit alone decides. If more places are cut than there are digits, the
    // value is below a tenth of a unit and counts as 0.
    const char first = cut <= n ? d.digits[n - cut] : '0';
    if (first >= '5') {
        size_t k = kept.size();
        // A carry runs through trailing nines and may add a digit: 9.96 at one place keeps "99",
        // drops 6 and becomes "100", that is 10.0.
        for (; k > 0 && kept[k - 1] == '9'; --k) kept[k - 1] = '0';
        if (k == 0) kept.insert(kept.begin(), '1');
        else ++kept[k - 1];
    }
    return kept.empty() ? "0" : kept;
}

std::string plainText(const DecimalDigits& d) {
    if (d.isZero()) return "0";
    std::string out = d.negative ? "-" : "";
    const int n = int(d.digits.size());
    // The point goes after the digits, inside them or before them: 15 with exponent 2 is "1500",
    // 125 with -2 is "1.25" and 5 with -3 is "0.005".
    if (d.exponent >= 0) {
        out += d.digits;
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
    // The digits are written as a whole number without a point, so 1.25 is "125e-2".
    return (d.negative ? "-" : "") + d.digits + "e" + std::to_string(d.exponent);
}

namespace {

// Magnitudes as digit strings without leading zeros ("" is zero).
int compareMagnitude(const std::string& a, const std::string& b) {
    // Without leading zeros the longer string is the larger number, and at equal length text order
    // is numeric order.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    const int c = a.compare(b);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// Adds from the last digit and builds the sum backwards. The loop also runs for a carry past both
// numbers, as in 95 + 7 = 102.
std::string addMagnitude(const std::string& a, const std::string& b) {
    std::string out;
    int carry = 0;
    for (size_t i = 0; i < a.size() || i < b.size() || carry; ++i) {
        int sum = carry;
        if (i < a.size()) sum += a[a.size() - 1 - i] - '0';
        if (i < b.size()) sum += b[b.size() - 1 - i] - '0';
        out.push_back(char('0' + sum % 10));
        carry = sum / 10;
    }
    std::reverse(out.begin(), out.end());
    return out;
}

// a - b for a >= b.
std::string subtractMagnitude(const std::string& a, const std::string& b) {
    std::string out;
    int borrow = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        // A missing digit of b counts as 0. With a >= b no borrow is left at the end.
        int d = (a[a.size() - 1 - i] - '0') - borrow - (i < b.size() ? b[b.size() - 1 - i] - '0' : 0);
        borrow = d < 0;
        if (d < 0) d += 10;
        out.push_back(char('0' + d));
    }
    while (out.size() > 1 && out.back() == '0') out.pop_back();
    std::reverse(out.begin(), out.end());
    // Zero goes back to the empty string that compareMagnitude expects.
    return out == "0" ? std::string() : out;
}

// The digits of d scaled to the exponent e (e <= d.exponent).
std::string alignedTo(const DecimalDigits& d, int e) { return d.digits + std::string(size_t(d.exponent - e), '0'); }

}  // namespace

// Returns -1, 0 or 1. Signs are compared first, and a zero counts as not negative whatever its
// flag says.
int compareDigits(const DecimalDigits& a, const DecimalDigits& b) {
    if (a.isZero() && b.isZero()) return 0;
    const bool an = !a.isZero() && a.negative, bn = !b.isZero() && b.negative;
    if (an != bn) return an ? -1 : 1;
    if (a.isZero()) return bn ? 1 : -1;
    if (b.isZero()) return an ? -1 : 1;
    // Same sign: compare the magnitudes, by their leading digit's place first.
    const long la = long(a.digits.size()) + a.exponent, lb = long(b.digits.size()) + b.exponent;
    int c;
    if (la != lb) {
        c = la < lb ? -1 : 1;
    } else {
        // Aligned only when the leading digits have the same place, so the padding is no longer
        // than the digit strings themselves; 1e300 against 5 is decided without writing out zeros.
        const int e = std::min(a.exponent, b.exponent);
        c = compareMagnitude(alignedTo(a, e), alignedTo(b, e));
    }
    return an ? -c : c;
}

DecimalDigits addDigits(const DecimalDigits& a, const DecimalDigits& b) {
    if (a.isZero()) return b;
    if (b.isZero()) return a;
    // Both numbers are written at the smaller exponent so their digits line up: 1.5 + 0.25 becomes
    // 150 + 25 = 175 with exponent -2.
    const int e = std::min(a.exponent, b.exponent);
    const std::string x = alignedTo(a, e), y = alignedTo(b, e);
    if (a.negative == b.negative) return makeDigits(a.negative, addMagnitude(x, y), e);
    const int c = compareMagnitude(x, y);
    if (c == 0) return DecimalDigits{};
    // subtractMagnitude needs the larger number first, and the result takes that number's sign.
    return c > 0 ? makeDigits(a.negative, subtractMagnitude(x, y), e) : makeDigits(b.negative, subtractMagnitude(y, x), e);
}

DecimalDigits multiplyDigits(const DecimalDigits& a, const DecimalDigits& b) {
    if (a.isZero() || b.isZero()) return DecimalDigits{};
    // A product has at most as many digits as both factors together, so the first column absorbs
    // the last carry.
    std::vector<int> acc(a.digits.size() + b.digits.size(), 0);
    for (size_t i = 0; i < a.digits.size(); ++i)
        for (size_t j = 0; j < b.digits.size(); ++j)
            acc[i + j + 1] += (a.digits[i] - '0') * (b.digits[j] - '0');
    // Columns are summed first and carried afterwards from the right. 25 * 4 gives 0, 8, 20, which
    // becomes 1, 0, 0.
    for (size_t k = acc.size() - 1; k > 0; --k) {
        acc[k - 1] += acc[k] / 10;
        acc[k] %= 10;
    }
    std::string out;
    for (int d : acc) out.push_back(char('0' + d));
    return makeDigits(a.negative != b.negative, std::move(out), a.exponent + b.exponent);
}

// The divisor must not be zero. Yields the exact quotient if it ends in time; otherwise division
// stops once at least significant + 1 digits, counted from the first non-zero one, are produced
// and a's own digits are used up.
DecimalDigits divideDigits(const DecimalDigits& a, const DecimalDigits& b, int significant) {
    if (a.isZero()) return DecimalDigits{};
    // Long division of a's digits, extended with zeros, by b's digits.
    const std::string& divisor = b.digits;
    std::string remainder, quotient;
    size_t next = 0;
    int produced = 0, extra = 0;
    for (;;) {
        if (next < a.digits.size()) {
            remainder.push_back(a.digits[next++]);
        } else {
            if (remainder.empty() && produced > 0) break;  // exact
            if (produced >= significant + 1) break;
            remainder.push_back('0');
            // Each zero appended to the dividend is one more decimal place in the quotient, taken
            // off the exponent at the end.
            ++extra;
        }
        size_t lead = remainder.find_first_not_of('0');
        // compareMagnitude needs a remainder without leading zeros.
        remainder = lead == std::string::npos ? std::string() : remainder.substr(lead);
        int digit = 0;
        // The remainder stays below ten times the divisor, so this runs at most nine times.
        while (compareMagnitude(remainder, divisor) >= 0) {
            remainder = subtractMagnitude(remainder, divisor);
            ++digit;
        }
        quotient.push_back(char('0' + digit));
        if (digit || produced) ++produced;
    }
    // For 1 / 3 with significant 2 the digits are 0333, and the extra 1 makes 0.3331. Without it,
    // a remainder behind a final 5 would be taken for an exact tie.
    if (!remainder.empty()) {
        quotient.push_back('1');  // sticky: the quotient is a little more than these digits
        ++extra;
    }
    return makeDigits(a.negative != b.negative, std::move(quotient), a.exponent - b.exponent - extra);
}

}  // namespace rt::detail
