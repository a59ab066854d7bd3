#include "resultset/leading_number.h"

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <locale.h>
#include <string>

namespace nuva {

namespace {

bool skipped(char c) { return c == ' ' || c == '\t' || c == '\n'; }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isExponent(char c) { return c == 'E' || c == 'e' || c == 'D' || c == 'd'; }

// Skipped characters count nowhere, so the rule reads the text as if they were not there. Most
// texts have none inside their number and are read where they stand; the others are read from a
// copy without them.
std::string withoutSkipped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (!skipped(c)) out += c;
    return out;
}

// The decimal number at the start of a text: [sign] digits with at most one period, then an
// exponent when it has digits.
struct Decimal {
    size_t end = 0;                       // the number is text[0, end)
    size_t exponent = std::string::npos;  // where its exponent letter stands, if it has one
    size_t stop = 0;                      // the first character that was not read
    bool digits = false;
};

// Digits from p on, gathered into `value` (which wraps beyond 19 of them: the caller counts).
const char* gatherDigits(const char* p, const char* end, uint64_t& value) {
    uint64_t v = value;
    for (uint64_t digit; p < end && (digit = uint64_t(static_cast<unsigned char>(*p)) - '0') <= 9; ++p)
        v = v * 10 + digit;
    value = v;
    return p;
}

Decimal scanDecimal(std::string_view text) {
    Decimal d;
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    const char* p = begin;
    if (p < end && (*p == '+' || *p == '-')) ++p;
    uint64_t ignored = 0;
    const char* q = gatherDigits(p, end, ignored);
    d.digits = q > p;
    if (q < end && *q == '.') {
        const char* f = gatherDigits(q + 1, end, ignored);
        d.digits = d.digits || f > q + 1;
        q = f;
    }
    d.end = size_t(q - begin);
    if (d.digits && q < end && isExponent(*q)) {
        const char* e = q + 1;
        if (e < end && (*e == '+' || *e == '-')) ++e;
        const char* digitsEnd = gatherDigits(e, end, ignored);
        if (digitsEnd > e) {
            d.exponent = d.end;
            d.end = size_t(digitsEnd - begin);
        }
        q = digitsEnd;
    }
    d.stop = size_t(q - begin);
    return d;
}

// strtod in the C locale, so that the host's LC_NUMERIC never changes the decimal separator.
double parseDecimalText(const std::string& canonical) {
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return strtod_l(canonical.c_str(), nullptr, cLocale);
}

// Powers of ten that a double holds exactly.
constexpr double kExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                        1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// A number as scanDecimal found it, correctly rounded to the nearest double. from_chars reads
// the common forms in place; a D exponent, and the results it does not give (beyond the range of
// a double, where the rule wants an infinity or 0), go through strtod.
double parseDecimal(std::string_view number, size_t exponent) {
    if (exponent == std::string::npos || (number[exponent] != 'D' && number[exponent] != 'd')) {
        const char* first = number.data();
        const char* last = first + number.size();
        if (*first == '+') ++first;
        double value = 0;
        const auto [end, error] = std::from_chars(first, last, value, std::chars_format::general);
        if (error == std::errc() && end == last) return value;
    }
    std::string canonical(number);
    if (exponent != std::string::npos) canonical[exponent] = 'e';
    return parseDecimalText(canonical);
}

int digitValue(char c, int base) {
    int v = -1;
    if (isDigit(c)) v = c - '0';
    else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    return v >= 0 && v < base ? v : -1;
}

// Hexadecimal and octal digits are gathered exactly and rounded once: the top 64 bits are kept,
// with every bit shifted out below them folded into the lowest one, which lies below a double's
// rounding position and so decides ties the way the exact value would.
double radixInteger(std::string_view digits, int base) {
    const int bits = base == 16 ? 4 : 3;
    uint64_t top = 0;
    int shifted = 0;  // bits dropped below `top`; past a double's range the value is infinite anyway
    bool sticky = false;
    for (size_t i = 0; i < digits.size(); ++i) {
        const int d = digitValue(digits[i], base);
        if (d < 0) break;
        unsigned __int128 wide = (static_cast<unsigned __int128>(top) << bits) | unsigned(d);
        while (wide >> 64) {
            sticky |= (wide & 1) != 0;
            wide >>= 1;
            if (shifted < 2048) ++shifted;
        }
        top = static_cast<uint64_t>(wide);
    }
    if (sticky) top |= 1;
    return std::ldexp(static_cast<double>(top), shifted);
}

// "&H..." or "&O..." with nothing skipped inside.
double radixNumber(std::string_view text) {
    if (text.size() < 2) return 0;
    if (text[1] == 'H' || text[1] == 'h') return radixInteger(text.substr(2), 16);
    if (text[1] == 'O' || text[1] == 'o') return radixInteger(text.substr(2), 8);
    return 0;
}

// What drivers deliver for most numbers: the whole text is [sign] digits [period digits], at most
// 19 digits making at most 53 bits, at most 22 after the period. Read in one pass, it is that
// integer divided by an exact power of ten, which a double holds exactly: one correctly rounded
// division. False for every other text.
bool plainDecimal(std::string_view text, double& value, std::ptrdiff_t& digitCount) noexcept {
    const char* p = text.data();
    const char* const end = p + text.size();
    const bool negative = p < end && *p == '-';
    if (p < end && (*p == '-' || *p == '+')) ++p;
    uint64_t mantissa = 0;
    const char* const first = p;
    p = gatherDigits(p, end, mantissa);
    std::ptrdiff_t digits = p - first;
    std::ptrdiff_t fraction = 0;
    if (p < end && *p == '.') {
        const char* const afterPeriod = p + 1;
        p = gatherDigits(afterPeriod, end, mantissa);
        fraction = p - afterPeriod;
        digits += fraction;
    }
    digitCount = digits;
    if (p != end || digits <= 0 || digits > 19 || fraction > 22 || mantissa > (uint64_t(1) << 53)) return false;
    value = double(mantissa) / kExactPowersOfTen[fraction];
    if (negative) value = -value;
    return true;
}

// Up to this many digits a Double gives the number back as it was written.
constexpr std::ptrdiff_t kDoubleDigits = 15;

// The digits of the decimal number at the start of a text, up to its exponent.
std::ptrdiff_t mantissaDigits(std::string_view number, size_t exponent) {
    const std::string_view mantissa = number.substr(0, exponent);
    return std::count_if(mantissa.begin(), mantissa.end(), isDigit);
}

bool mayStartAName(std::string_view text) {
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
    while (!text.empty() && skipped(text.front())) text.remove_prefix(1);
    return !text.empty() && (text.front() == 'n' || text.front() == 'N' || text.front() == 'i' || text.front() == 'I');
}

}  // namespace

double leadingNumber(std::string_view text) noexcept {
    bool ignored = false;
    return leadingNumber(text, ignored);
}

double leadingNumber(std::string_view text, bool& maySayMore) noexcept {
    std::ptrdiff_t digits = 0;
    if (double value; plainDecimal(text, value, digits)) {
        maySayMore = digits > kDoubleDigits;
        return value;
    }
    maySayMore = digits > kDoubleDigits;
    try {
        while (!text.empty() && skipped(text.front())) text.remove_prefix(1);
        std::string copy;
        if (!text.empty() && text.front() == '&') {
            if (std::any_of(text.begin(), text.end(), skipped)) text = copy = withoutSkipped(text);
            return radixNumber(text);
        }
        Decimal d = scanDecimal(text);
        // A skipped character where reading stopped: the number may go on behind it.
        if (d.stop < text.size() && skipped(text[d.stop])) {
            text = copy = withoutSkipped(text);
            d = scanDecimal(text);
        }
        if (!d.digits) {
            maySayMore = mayStartAName(text);
            return 0;
        }
        maySayMore = mantissaDigits(text.substr(0, d.end), d.exponent) > kDoubleDigits;
        return parseDecimal(text.substr(0, d.end), d.exponent);
    } catch (...) {
        // Only an allocation can fail here; a value that cannot be read reads as 0.
        return 0;
    }
}

}  // namespace nuva
