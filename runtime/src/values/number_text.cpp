/*
 * Converts text to numbers and back under a locale's conventions. Parsing strips the decoration
 * around a number, then gathers its digits as characters with a decimal exponent, so no binary
 * floating point touches the value; text starting with '&' takes a separate path to a 64-bit
 * integer. Writing builds ASCII text with a '.' first and puts the locale's separator in
 * afterwards, so the layout rules know nothing of locales. The functions share no mutable state.
 */
#include <algorithm>
#include <charconv>
#include <cstring>
#include <cmath>

#include "values/number_text.hpp"

#include "values/locale_data.hpp"

namespace rt::detail {

namespace {

bool isDigit(char16_t c) { return c >= '0' && c <= '9'; }

// Each digit supplies shift bits, 4 for hexadecimal and 3 for octal, which is also the base when
// no letter follows the '&': "&HFF" gives 255, "&17" gives 15. out is written only on success.
ParseStatus parseRadix(StringView s, ParsedNumber& out) {
    // s starts after '&'
    unsigned shift = 3;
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
        // Turns away 8 and 9 in octal, which isDigit lets through.
        if (digit >= (1 << shift)) return ParseStatus::NotANumber;
        // Any bit set among the top shift bits would be lost by the next shift. Testing the value
        // rather than counting digits lets leading zeros pass.
        if (v >> (64 - shift)) return ParseStatus::Overflow;
        v = (v << shift) | uint64_t(digit);
    }
    out.radix = true;
    out.radixValue = v;
    return ParseStatus::Ok;
}

}  // namespace

namespace {

// at must not exceed s.size(), or the unsigned subtraction wraps. An empty prefix matches nowhere,
// so a locale without a grouping separator groups nothing.
bool startsWith(StringView s, size_t at, StringView prefix) {
    return !prefix.empty() && s.size() - at >= prefix.size() && s.substr(at, prefix.size()) == prefix;
}

// A blank-like grouping separator (fr-FR's narrow no-break space) is also typed as a space or a
// no-break space.
bool isGroupSeparatorAt(StringView s, size_t at, StringView group, size_t& length) {
    if (startsWith(s, at, group)) {
        length = group.size();
        return true;
    }
    if (group.size() == 1 && (group[0] == 0x202F || group[0] == 0xA0 || group[0] == ' ') &&
        (s[at] == ' ' || s[at] == 0xA0 || s[at] == 0x202F)) {
        length = 1;
        return true;
    }
    return false;
}

// Takes the currency symbol (and a blank next to it) at the front or the back of s.
bool takeCurrency(StringView& s, const LocaleData& locale) {
    const StringView symbol = locale.currency;
    // Without this, an empty symbol would equal the empty tail compared below and count as found.
    if (symbol.empty()) return false;
    if (startsWith(s, 0, symbol)) {
        s = rt::trimBlanks(s.substr(symbol.size()), isBlank);
        return true;
    }
    if (s.size() >= symbol.size() && s.substr(s.size() - symbol.size()) == symbol) {
        s = rt::trimBlanks(s.substr(0, s.size() - symbol.size()), isBlank);
        return true;
    }
    return false;
}

}  // namespace

// out is reset first, so a failed parse leaves it in its default state. Overflow comes only from
// the '&' forms; a decimal number of any size returns Ok with its exponent.
ParseStatus parseNumber(StringView text, const LocaleData& locale, ParsedNumber& out) {
    StringView s = rt::trimBlanks(text, isBlank);
    out = ParsedNumber{};
    if (!s.empty() && s[0] == '&') return parseRadix(s.substr(1), out);

    // The sign, parentheses and the currency symbol around the number, in any order they come.
    bool negative = false, signed_ = false, currency = false;
    // Parentheses count as the sign, so "(-5)" keeps its '-' and is refused by the digit loop.
    if (s.size() >= 2 && s.front() == '(' && s.back() == ')') {
        negative = signed_ = true;
        s = rt::trimBlanks(s.substr(1, s.size() - 2), isBlank);
    }
    // Two rounds are needed because a sign can hide the symbol: "-$5" loses '-' in the first round
    // and '$' in the second. The flags allow one of each.
    for (int round = 0; round < 2; ++round) {
        if (!currency && takeCurrency(s, locale)) currency = true;
        if (!signed_ && !s.empty() && (s.front() == '+' || s.front() == '-')) {
            negative = s.front() == '-';
            signed_ = true;
            s = rt::trimBlanks(s.substr(1), isBlank);
        } else if (!signed_ && !s.empty() && (s.back() == '+' || s.back() == '-')) {
            negative = s.back() == '-';
            signed_ = true;
            s = rt::trimBlanks(s.substr(0, s.size() - 1), isBlank);
        }
    }

    const StringView decimal = locale.decimal;
    const StringView group = locale.thousands;
    std::string digits;
    int fractionDigits = 0;
    bool any = false;
    size_t i = 0;
    // A separator counts only between digits, and the decimal separator wins if both are the same.
    // Group sizes are not checked: with ',' as separator, "1,2,3" reads as 123, while "1," stops
    // here and is refused below.
    for (; i < s.size();) {
        size_t length = 0;
        if (isDigit(s[i])) {
            digits.push_back(char(s[i]));
            any = true;
            ++i;
        } else if (any && !startsWith(s, i, decimal) && isGroupSeparatorAt(s, i, group, length) &&
                   i + length < s.size() && isDigit(s[i + length])) {
            i += length;  // digit grouping
        } else {
            break;
        }
    }
    if (startsWith(s, i, decimal)) {
        for (i += decimal.size(); i < s.size() && isDigit(s[i]); ++i) {
            digits.push_back(char(s[i]));
            ++fractionDigits;
            any = true;
        }
    }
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
        // Accumulation stops once the exponent reaches 1000000, so it stays below 10000000 and
        // fits an int; the remaining digits are still consumed.
        for (; i < s.size() && isDigit(s[i]); ++i)
            if (exponent < 1000000) exponent = exponent * 10 + (s[i] - '0');
        if (expNegative) exponent = -exponent;
    }
    if (i != s.size()) return ParseStatus::NotANumber;
    // "1234.50e2" arrives as digits "123450" with exponent 2 - 2 = 0.
    out.value = makeDigits(negative, std::move(digits), int(exponent - fractionDigits));
    return ParseStatus::Ok;
}


namespace {

// ASCII text with its decimal point written as the locale's separator.
String withDecimal(const std::string& ascii, const LocaleData& locale) {
    String out;
    out.reserve(ascii.size());
    for (char c : ascii) {
        if (c == '.') out += locale.decimal;
        else out += char16_t(static_cast<unsigned char>(c));
    }
    return out;
}

}  // namespace

// The rt:: is needed: an unqualified realText would find this namespace's own overload and look no
// further.
String realText(double value, int significantDigits, const LocaleData& locale) {
    return withDecimal(rt::realText(value, significantDigits), locale);
}

String plainText(const DecimalDigits& d, const LocaleData& locale) { return withDecimal(plainText(d), locale); }

}  // namespace rt::detail

namespace rt {

// The shortest correctly rounded digits that std::to_chars gives, laid out as printf's %G lays
// them out (without its cost of a locale and a format string).
std::string realText(double value, int significantDigits) {
    if (value == 0) return "0";  // also for -0
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-Infinity" : "Infinity";
    char buffer[64];
    const char* end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific,
                                    significantDigits - 1)
                          .ptr;  // -d.ddde+XX
    const char* e = static_cast<const char*>(std::memchr(buffer, 'e', size_t(end - buffer)));
    const bool negative = buffer[0] == '-';
    char digits[40];
    size_t count = 0;
    for (const char* c = buffer + negative; c < e; ++c)
        if (*c != '.') digits[count++] = *c;
    while (count > 1 && digits[count - 1] == '0') --count;
    int exponent = 0;
    // from_chars accepts a '-' but not a '+', so the plus is stepped over.
    std::from_chars(e + (e[1] == '+' ? 2 : 1), end, exponent);

    std::string out;
    out.reserve(count + 8);
    if (negative) out += '-';
    // The exponent is the one after rounding: 9.99 to 2 digits becomes 1.0e+01 and prints as "10".
    // With 15 digits, 1e15 gives "1E+15" and 0.00001 gives "1E-05".
    if (exponent >= significantDigits || exponent < -4) {
        out += digits[0];
        if (count > 1) {
            out += '.';
            out.append(digits + 1, count - 1);
        }
        out += 'E';
        out += exponent < 0 ? '-' : '+';
        const int magnitude = std::abs(exponent);
        if (magnitude < 10) out += '0';
        out += std::to_string(magnitude);
    } else if (exponent >= 0) {
        const size_t whole = size_t(exponent) + 1;
        out.append(digits, std::min(count, whole));
        // Puts back whole-number zeros trimmed above: 100 has digits "1" and whole 3, so two are
        // added.
        if (count < whole) out.append(whole - count, '0');
        if (count > whole) {
            out += '.';
            out.append(digits + whole, count - whole);
        }
    } else {
        out += "0.";
        // 0.00123 has exponent -3, so two zeros precede "123".
        out.append(size_t(-exponent - 1), '0');
        out.append(digits, count);
    }
    return out;
}

}  // namespace rt
