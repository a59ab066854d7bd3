#include "resultset/column_number.h"

#include <cmath>
#include <limits>
#include <string>


namespace nuva {

namespace {

// Up to this many significant digits a Double gives the number back as it was written.
constexpr size_t kDoubleDigits = 15;
constexpr unsigned __int128 kLargestDecimal = (static_cast<unsigned __int128>(1) << 96) - 1;

bool skipped(char c) { return c == ' ' || c == '\t' || c == '\n'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; }

bool equalsNoCase(std::string_view text, std::string_view word) {
    if (text.size() != word.size()) return false;
    for (size_t i = 0; i < text.size(); ++i)
        if (lower(text[i]) != word[i]) return false;
    return true;
}

// NaN, Infinity or inf with an optional sign, blanks around; false for any other text.
bool specialDouble(std::string_view text, double& value) {
    while (!text.empty() && skipped(text.front())) text.remove_prefix(1);
    while (!text.empty() && skipped(text.back())) text.remove_suffix(1);
    const bool negative = !text.empty() && text.front() == '-';
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) text.remove_prefix(1);
    if (equalsNoCase(text, "nan")) {
        value = std::numeric_limits<double>::quiet_NaN();
    } else if (equalsNoCase(text, "inf") || equalsNoCase(text, "infinity")) {
        value = std::numeric_limits<double>::infinity();
    } else {
        return false;
    }
    if (negative) value = -value;
    return true;
}

// The leading number of a text as its significant digits and the power of ten they are scaled
// by, the skipped characters read as if they were not there. False when the text does not begin
// with a decimal number (a hexadecimal or octal one included).
struct Digits {
    bool negative = false;
    std::string digits;  // without leading zeros, nor the zeros that end the fraction
    int64_t exponent = 0;
};

bool leadingDigits(std::string_view text, Digits& out) {
    size_t i = 0;
    const auto skip = [&] {
        while (i < text.size() && skipped(text[i])) ++i;
    };
    const auto digitsFrom = [&](std::string& into) {
        for (skip(); i < text.size() && isDigit(text[i]); skip()) into += text[i++];
    };
    skip();
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) out.negative = text[i++] == '-';
    std::string whole, fraction;
    digitsFrom(whole);
    if (i < text.size() && text[i] == '.') {
        ++i;
        digitsFrom(fraction);
    }
    if (whole.empty() && fraction.empty()) return false;
    if (i < text.size() && (text[i] == 'E' || text[i] == 'e' || text[i] == 'D' || text[i] == 'd')) {
        ++i;
        skip();
        bool negative = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
        std::string exponent;
        digitsFrom(exponent);
        int64_t e = 0;
        for (char c : exponent) e = std::min<int64_t>(e * 10 + (c - '0'), int64_t(1) << 40);
        out.exponent = negative ? -e : e;
    }
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    out.digits = whole + fraction;
    out.digits.erase(0, std::min(out.digits.find_first_not_of('0'), out.digits.size()));
    out.exponent -= int64_t(fraction.size());
    return true;
}

// The DECIMAL that holds digits x 10^exponent exactly, if one does.
bool exactDecimal(const Digits& d, DECIMAL& out) {
    if (d.digits.size() > 29 || d.exponent > 29) return false;
    unsigned __int128 mantissa = 0;
    for (char c : d.digits) mantissa = mantissa * 10 + unsigned(c - '0');
    int64_t scale = -d.exponent;
    for (; scale < 0; ++scale) {
        if (mantissa > kLargestDecimal / 10) return false;
        mantissa *= 10;
    }
    while (scale > 0 && mantissa % 10 == 0) mantissa /= 10, --scale;
    if (mantissa > kLargestDecimal || scale > 28) return false;
    out = DECIMAL{};
    out.scale = static_cast<BYTE>(scale);
    out.sign = d.negative ? DECIMAL_NEG : 0;
    out.Hi32 = static_cast<ULONG>(mantissa >> 64);
    out.Lo64 = static_cast<ULONGLONG>(mantissa);
    return true;
}

}  // namespace

void readTextCloser(std::string_view text, ColumnNumber& out) noexcept {
    if (specialDouble(text, out.number)) return;
    try {
        Digits d;
        if (leadingDigits(text, d) && d.digits.size() > kDoubleDigits && exactDecimal(d, out.exact)) out.decimal = true;
    } catch (...) {
        // Only an allocation can fail: the Double stands.
    }
}

ColumnNumber numberOfInteger(int64_t value) noexcept {
    ColumnNumber out;
    const uint64_t magnitude = value < 0 ? uint64_t(0) - uint64_t(value) : uint64_t(value);
    if (magnitude < 1'000'000'000'000'000ull) {  // 15 digits at most
        out.number = static_cast<double>(value);
        return out;
    }
    out.decimal = true;
    out.exact.sign = value < 0 ? DECIMAL_NEG : 0;
    out.exact.Lo64 = magnitude;
    return out;
}

}  // namespace nuva
