/*
 * Writes integers, scaled amounts, decimals, dates and doubles as plain ASCII text, and takes
 * apart text that already spells a number. The exact kinds are split into a sign and an unsigned
 * magnitude and meet in fixedPoint, which places the point; dates and doubles have their own
 * forms. For text, spellsDecimalNumber has to accept it first. Once its blanks are trimmed, it
 * goes either to parseSpelledNumber for the nearest double, or through spelledNumber to
 * positional, which keeps every digit. Values out of range raise a platform error instead of
 * yielding altered text.
 */
#include "connection/number_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <locale.h>
#include <string>

#include "autort/error.hpp"
#include "autort/calendar.hpp"

namespace nuva {

using rt::String;
using rt::StringView;

namespace {

String ascii(std::string_view text) { return String(text.begin(), text.end()); }

// Digits (no sign) with a decimal point inserted `scale` places from the right, trailing zeros
// of the fraction removed.
String fixedPoint(bool negative, std::string digits, unsigned scale) {
    // Pads so that at least one digit stands before the point: "5" at scale 4 becomes "00005",
    // which splits into "0" and "0005" and reads 0.0005.
    if (digits.size() <= scale) digits.insert(0, scale - digits.size() + 1, '0');
    std::string whole = digits.substr(0, digits.size() - scale);
    std::string fraction = digits.substr(digits.size() - scale);
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    // A zero loses its sign, since a DECIMAL can carry the negative flag with a magnitude of 0.
    std::string out = (negative && (whole != "0" || !fraction.empty())) ? "-" : "";
    out += whole;
    if (!fraction.empty()) out += "." + fraction;
    return ascii(out);
}

bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

}  // namespace

String formatUnsigned(uint64_t value) { return fixedPoint(false, std::to_string(value), 0); }

String formatSigned(int64_t value) {
    const bool negative = value < 0;
    // Negated as unsigned because the lowest int64_t has no positive counterpart; this way it
    // yields 2^63 without signed overflow.
    const uint64_t magnitude = negative ? uint64_t(0) - uint64_t(value) : uint64_t(value);
    return fixedPoint(negative, std::to_string(magnitude), 0);
}

// The amount comes in ten-thousandths: 12500 gives "1.25" and -5 gives "-0.0005".
String formatCurrency(int64_t scaled) {
    const bool negative = scaled < 0;
    const uint64_t magnitude = negative ? uint64_t(0) - uint64_t(scaled) : uint64_t(scaled);
    return fixedPoint(negative, std::to_string(magnitude), 4);
}

String formatDecimal(const DECIMAL& d) {
    if (d.scale > 28) rt::raisePlatform(rt::errors::InvalidProcedureCall);
    // The 96-bit magnitude needs a 128-bit integer, which std::to_string does not take, so the
    // digits are peeled off from the lowest up. The loop runs once even for 0, giving "0".
    unsigned __int128 magnitude = (static_cast<unsigned __int128>(d.Hi32) << 64) | d.Lo64;
    std::string digits;
    do {
        digits.insert(digits.begin(), char('0' + int(magnitude % 10)));
        magnitude /= 10;
    } while (magnitude != 0);
    return fixedPoint((d.sign & DECIMAL_NEG) != 0, digits, d.scale);
}

// An Automation date (days since 1899-12-30; the fraction's magnitude is the time of day) as
// YYYY-MM-DD HH:MM:SS, without the time at midnight.
String formatDate(double date) {
    // The platform's date range: 100-01-01 to 9999-12-31.
    if (!(date >= -657434.0 && date < 2958466.0)) rt::raisePlatform(rt::errors::Overflow);
    // Truncation goes toward zero, so before day 0 the fraction still counts forward within its
    // day: -1.25 is day -1 at 06:00, that is 1899-12-29 06:00:00.
    double whole = std::trunc(date);
    int64_t seconds = std::llround(std::fabs(date - whole) * 86400.0);
    int64_t days = static_cast<int64_t>(whole);
    // Rounding to whole seconds can reach 24:00:00, which becomes midnight of the following day.
    if (seconds >= 86400) {
        seconds -= 86400;
        ++days;
        // The last second of 9999-12-31 rounds into a year that has no date.
        if (days > 2958465) rt::raisePlatform(rt::errors::Overflow);
    }
    int y = 0, m = 0, d = 0;
    rt::civilDate(long(days), y, m, d);
    char buffer[32];
    int n = std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u", y, unsigned(m), unsigned(d));
    if (seconds != 0)
        n += std::snprintf(buffer + n, sizeof buffer - n, " %02d:%02d:%02d", int(seconds / 3600),
                           int(seconds / 60 % 60), int(seconds % 60));
    return ascii(std::string_view(buffer, size_t(n)));
}

double parseSpelledNumber(StringView spelled) {
    // Made once and kept, so that the period is read as the decimal point whatever locale the
    // process has set.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    std::string bytes(spelled.begin(), spelled.end());  // ASCII only, checked by the caller
    const double value = strtod_l(bytes.c_str(), nullptr, cLocale);
    // strtod_l answers infinity for a number too large; one too small comes back as zero or a tiny
    // value and passes.
    if (!std::isfinite(value)) rt::raisePlatform(rt::errors::Overflow);
    return value;
}

// Expects trimmed text that spellsDecimalNumber accepted: the first character and those of the
// exponent are read without a length check. "-0012.50e3" gives negative, digits "125" and exponent
// 2.
SpelledNumber spelledNumber(StringView text) {
    SpelledNumber out;
    size_t i = 0;
    if (text[i] == u'+' || text[i] == u'-') out.negative = text[i++] == u'-';
    std::string fraction;
    for (; i < text.size() && isDigit(text[i]); ++i) out.digits += char(text[i]);
    if (i < text.size() && text[i] == u'.')
        for (++i; i < text.size() && isDigit(text[i]); ++i) fraction += char(text[i]);
    if (i < text.size()) {  // the exponent
        ++i;
        const bool negative = text[i] == u'-';
        if (text[i] == u'+' || text[i] == u'-') ++i;
        // The cap keeps a very long exponent from overflowing, and is still far above the limit at
        // which positional raises.
        for (; i < text.size(); ++i) out.exponent = std::min<int64_t>(out.exponent * 10 + (text[i] - u'0'), 1 << 30);
        if (negative) out.exponent = -out.exponent;
    }
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    out.digits += fraction;
    out.exponent -= int64_t(fraction.size());
    // With zeros only, the search finds nothing and the minimum erases the whole string, leaving
    // no digits.
    out.digits.erase(0, std::min(out.digits.find_first_not_of('0'), out.digits.size()));
    return out;
}

String positional(const SpelledNumber& n) {
    // Longer than any statement text can be.
    if (n.exponent > 32767 || n.exponent < -32767) rt::raisePlatform(rt::errors::Overflow);
    std::string out = n.negative ? "-" : "";
    if (n.exponent >= 0) {
        out += n.digits;
        out.append(size_t(n.exponent), '0');
        return ascii(out);
    }
    // The number of places after the point: digits "125" with exponent -2 give "1.25", with
    // exponent -5 "0.00125".
    const size_t point = size_t(-n.exponent);
    if (n.digits.size() > point) {
        out += n.digits.substr(0, n.digits.size() - point) + "." + n.digits.substr(n.digits.size() - point);
    } else {
        out += "0.";
        out.append(point - n.digits.size(), '0');
        out += n.digits;
    }
    while (out.back() == '0') out.pop_back();
    // Digits "1000" with exponent -3 come here as "1." and leave as "1"; the point has kept the
    // loop above from eating zeros of the whole part.
    if (out.back() == '.') out.pop_back();
    return ascii(out);
}

bool spellsDecimalNumber(StringView text) noexcept {
    text = rt::trimBlanks(text, isBlank);
    size_t i = 0;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) ++i;
    bool digits = false, period = false;
    for (; i < text.size(); ++i) {
        if (isDigit(text[i])) digits = true;
        else if (text[i] == u'.' && !period) period = true;
        else break;
    }
    // "5." and ".5" pass, a lone sign or period does not.
    if (!digits) return false;
    if (i < text.size() && (text[i] == u'E' || text[i] == u'e')) {
        ++i;
        if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) ++i;
        bool exponentDigits = false;
        for (; i < text.size() && isDigit(text[i]); ++i) exponentDigits = true;
        if (!exponentDigits) return false;
    }
    // Anything left over, such as a second period or an inner blank, refuses the text.
    return i == text.size();
}

String formatNumber(double value) {
    // NaN is refused here along with the infinities.
    if (!std::isfinite(value)) rt::raisePlatform(rt::errors::Overflow);
    // The nearest fifteen digits of the largest doubles, 1.79769313486232E+308, lie beyond the
    // largest double: a reader takes them for infinity or refuses them. Those are written one
    // step toward zero, the largest fifteen digits that are a double.
    if (std::fabs(value) > 1.79769313486231e308) return value < 0 ? u"-1.79769313486231E+308" : u"1.79769313486231E+308";
    return ascii(rt::realText(value, 15));
}

}  // namespace nuva
