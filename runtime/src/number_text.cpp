/*
 * Turns text into numbers and doubles into text, independent of the locale the host has set.
 * parseNumber trims blanks and hands text starting with & to parseRadix, which yields a bit
 * pattern; other text becomes a digit string and a power of ten, without passing through floating
 * point. realText goes the other way with snprintf, under a C locale set for the calling thread
 * only.
 */
#include <clocale>
#include <cmath>
#include <cstdio>
#include <locale.h>

#include "number_text.hpp"

namespace rt::detail {

bool isBlank(char16_t c) noexcept { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == 0xA0; }

StringView trimBlanks(StringView text) noexcept {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

namespace {

// The C locale, made once; a host process may have set any LC_NUMERIC for itself.
locale_t cLocale() noexcept {
    static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return c;
}

// Makes the C locale the calling thread's for the scope of a printf-family call.
class CLocaleScope {
public:
    // If the C locale could not be made, previous_ stays 0 and neither constructor nor destructor
    // switches anything.
    CLocaleScope() noexcept : previous_(cLocale() ? uselocale(cLocale()) : locale_t(0)) {}
    ~CLocaleScope() {
        if (previous_) uselocale(previous_);
    }
    CLocaleScope(const CLocaleScope&) = delete;
    CLocaleScope& operator=(const CLocaleScope&) = delete;

private:
    locale_t previous_;
};

bool isDigit(char16_t c) { return c >= '0' && c <= '9'; }

ParseStatus parseRadix(StringView s, ParsedNumber& out) {
    // s starts after '&'
    unsigned shift = 3;
    // Without a letter the digits are octal: &17 is 15, while &H1F is 31.
    if (!s.empty() && (s[0] == 'H' || s[0] == 'h')) {
        shift = 4;
        s.remove_prefix(1);
    } else if (!s.empty() && (s[0] == 'O' || s[0] == 'o')) {
        s.remove_prefix(1);
    }
    if (s.empty()) return ParseStatus::NotANumber;
    uint64_t v = 0;
    for (char16_t c : s) {
        int digit;
        if (isDigit(c)) digit = c - '0';
        else if (shift == 4 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (shift == 4 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else return ParseStatus::NotANumber;
        // Rejects 8 and 9 in octal, where the limit is 1 << 3 = 8.
        if (digit >= (1 << shift)) return ParseStatus::NotANumber;
        // The next shift would push set bits off the top. A 17th significant hex digit overflows,
        // while leading zeros do no harm.
        if (v >> (64 - shift)) return ParseStatus::Overflow;
        v = (v << shift) | uint64_t(digit);
    }
    out.radix = true;
    out.radixValue = v;
    return ParseStatus::Ok;
}

}  // namespace

ParseStatus parseNumber(StringView text, ParsedNumber& out) {
    StringView s = trimBlanks(text);
    out = ParsedNumber{};
    if (!s.empty() && s[0] == '&') return parseRadix(s.substr(1), out);

    bool negative = false;
    size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    std::string digits;
    int fractionDigits = 0;
    bool any = false;
    // A comma is skipped only between two digits, and group sizes are not checked: 1,2,34 reads as
    // 1234. Any other comma ends the loop and the final length check rejects the text.
    for (; i < s.size(); ++i) {
        if (isDigit(s[i])) {
            digits.push_back(char(s[i]));
            any = true;
        } else if (s[i] == ',' && any && i + 1 < s.size() && isDigit(s[i + 1])) {
            continue;  // thousands grouping
        } else {
            break;
        }
    }
    if (i < s.size() && s[i] == '.') {
        for (++i; i < s.size() && isDigit(s[i]); ++i) {
            digits.push_back(char(s[i]));
            ++fractionDigits;
            any = true;
        }
    }
    // Both "5." and ".5" pass, but a lone sign or point does not.
    if (!any) return ParseStatus::NotANumber;
    long exponent = 0;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E' || s[i] == 'd' || s[i] == 'D')) {
        ++i;
        bool expNegative = false;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
            expNegative = s[i] == '-';
            ++i;
        }
        if (i >= s.size() || !isDigit(s[i])) return ParseStatus::NotANumber;
        // Goes on consuming digits once the value is capped, so they are not taken for trailing
        // text; the exponent stays below 10000000 and fits an int.
        for (; i < s.size() && isDigit(s[i]); ++i)
            if (exponent < 1000000) exponent = exponent * 10 + (s[i] - '0');
        if (expNegative) exponent = -exponent;
    }
    if (i != s.size()) return ParseStatus::NotANumber;
    // For 12.34E3 the digits are 1234 and the exponent is 3 - 2 = 1.
    out.value = makeDigits(negative, std::move(digits), int(exponent - fractionDigits));
    return ParseStatus::Ok;
}

std::string realText(double value, int significantDigits) {
    if (value == 0) return "0";  // also for -0
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-Infinity" : "Infinity";
    char buf[64];
    {
        // %G takes its decimal point from the current locale, which could be a comma.
        CLocaleScope invariant;
        std::snprintf(buf, sizeof buf, "%.*G", significantDigits, value);
    }
    return buf;
}

}  // namespace rt::detail
