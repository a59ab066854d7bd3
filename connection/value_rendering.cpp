/*
 * Turns a variant into SQL text in two steps: valueText reduces it to plain text and a flag for
 * numbers, then writeValue picks the writer for the kind of place the "?" stands in. Integers,
 * currency and decimals end in fixedPoint, while floating-point values and strings that spell a
 * number end in formatNumber. The writers append to `out`, and several look at its last character,
 * so a statement has to be filled from left to right with everything before the "?" already in
 * `out`. Values that have no form raise a platform error.
 */
#include "connection/value_rendering.h"

#include <charconv>
#include <cstdio>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <locale.h>
#include <string>

#include "autort/error.hpp"
#include "autort/object_value.hpp"

namespace nuva {

namespace {

using rt::String;
using rt::StringView;

String ascii(std::string_view text) { return String(text.begin(), text.end()); }

// Digits (no sign) with a decimal point inserted `scale` places from the right, trailing zeros
// of the fraction removed.
String fixedPoint(bool negative, std::string digits, unsigned scale) {
    // Pads with zeros so that at least one digit is left before the point: "5" with scale 4
    // becomes "00005", which splits into "0" and "0005" and gives 0.0005.
    if (digits.size() <= scale) digits.insert(0, scale - digits.size() + 1, '0');
    std::string whole = digits.substr(0, digits.size() - scale);
    std::string fraction = digits.substr(digits.size() - scale);
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    // The sign is dropped when nothing but zero remains, so a DECIMAL with its sign bit set and a
    // zero magnitude gives "0", not "-0".
    std::string out = (negative && (whole != "0" || !fraction.empty())) ? "-" : "";
    out += whole;
    if (!fraction.empty()) out += "." + fraction;
    return ascii(out);
}

String formatSigned(int64_t value) {
    const bool negative = value < 0;
    // Negated as unsigned, because -value would overflow for the smallest int64_t; here it wraps
    // to the right magnitude, 9223372036854775808.
    const uint64_t magnitude = negative ? uint64_t(0) - uint64_t(value) : uint64_t(value);
    return fixedPoint(negative, std::to_string(magnitude), 0);
}

// Currency is an integer count of ten-thousandths, hence the scale of 4: 12345 gives 1.2345 and
// 5000 gives 0.5.
String formatCurrency(int64_t scaled) {
    const bool negative = scaled < 0;
    const uint64_t magnitude = negative ? uint64_t(0) - uint64_t(scaled) : uint64_t(scaled);
    return fixedPoint(negative, std::to_string(magnitude), 4);
}

String formatDecimal(const DECIMAL& d) {
    if (d.scale > 28) rt::raisePlatform(rt::errors::InvalidProcedureCall);
    // The 96-bit magnitude needs a 128-bit integer, for which std::to_string has no overload. The
    // loop below takes digits from the low end and runs at least once, so zero yields "0".
    unsigned __int128 magnitude = (static_cast<unsigned __int128>(d.Hi32) << 64) | d.Lo64;
    std::string digits;
    do {
        digits.insert(digits.begin(), char('0' + int(magnitude % 10)));
        magnitude /= 10;
    } while (magnitude != 0);
    return fixedPoint((d.sign & DECIMAL_NEG) != 0, digits, d.scale);
}

// Days since 0000-03-01 of the proleptic Gregorian calendar, turned back into a civil date.
void civilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
    // The argument counts from 1970-01-01; this moves the origin to 0000-03-01. With years
    // starting in March the leap day comes last, so it shifts no other month.
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // mp counts months from March as 0. Day 306 of such a year gives (5 * 306 + 2) / 153 = 10, so
    // m is 1 and d is 306 - 306 + 1 = 1: the 1st of January, which belongs to the next civil year,
    // hence the ++y.
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    if (m <= 2) ++y;
}

// An Automation date (days since 1899-12-30; the fraction's magnitude is the time of day) as
// YYYY-MM-DD HH:MM:SS, without the time at midnight.
String formatDate(double date) {
    // The platform's date range: 100-01-01 to 9999-12-31.
    if (!(date >= -657434.0 && date < 2958466.0)) rt::raisePlatform(rt::errors::Overflow);
    // Truncation, not floor: the fraction adds time even before the origin. -1.25 splits into day
    // -1 and 0.25, which is 1899-12-29 06:00:00.
    double whole = std::trunc(date);
    int64_t seconds = std::llround(std::fabs(date - whole) * 86400.0);
    int64_t days = static_cast<int64_t>(whole);
    // Rounding can reach a full day: a fraction of 0.999999 is 86399.91 seconds, rounds to 86400
    // and becomes midnight of the next day, written without a time.
    if (seconds >= 86400) {
        seconds -= 86400;
        ++days;
        // The last second of 9999-12-31 rounds into a year that has no date.
        if (days > 2958465) rt::raisePlatform(rt::errors::Overflow);
    }
    int64_t y;
    unsigned m, d;
    civilFromDays(days - 25569, y, m, d);  // 1899-12-30 is 25,569 days before 1970-01-01
    char buffer[32];
    int n = std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u", int(y), m, d);
    if (seconds != 0)
        n += std::snprintf(buffer + n, sizeof buffer - n, " %02d:%02d:%02d", int(seconds / 3600),
                           int(seconds / 60 % 60), int(seconds % 60));
    return ascii(std::string_view(buffer, size_t(n)));
}

bool isBlank(char16_t c) { return c == u' '; }
bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

StringView trimBlanks(StringView text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

double parseDecimal(StringView spelled) {
    // A fixed "C" locale, because strtod would take its decimal separator from the process's
    // locale and could stop at the period. It is created once and kept for the life of the
    // process.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    std::string bytes(spelled.begin(), spelled.end());  // ASCII only, checked by the caller
    const double value = strtod_l(bytes.c_str(), nullptr, cLocale);
    if (!std::isfinite(value)) rt::raisePlatform(rt::errors::Overflow);
    return value;
}

// Text that cannot be sent exactly: a NUL ends it for the driver, a lone surrogate has no
// character to become.
void checkSendable(StringView text) {
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c == u'\0') rt::raisePlatform(rt::errors::InvalidProcedureCall);
        if (c >= 0xD800 && c < 0xE000) {
            const bool paired = c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000;
            if (!paired) rt::raisePlatform(rt::errors::InvalidProcedureCall);
            // Steps over the low half of a valid pair, which would be refused as a lone surrogate
            // if it were looked at by itself.
            ++i;
        }
    }
}

bool isWordChar(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' ||
           c == u'$' || c >= 0x80;
}

// The text with each character for which `twice` holds written twice.
template <class Twice>
void appendDoubling(String& out, StringView text, Twice&& twice) {
    for (char16_t c : text) {
        out += c;
        if (twice(c)) out += c;
    }
}

// Writes the surrounding quotes as well, unlike writeQuoted. O'Neil becomes 'O''Neil'; a\b for
// PostgreSQL becomes E'a\\b', set off by a blank after a word character so that LIKE? does not
// turn into LIKEE'...'.
void writeLiteral(String& out, StringView text, const Place& place, const LiteralRules& rules) {
    const bool backslash = text.find(u'\\') != StringView::npos;
    bool doubleBackslashes = rules.backslashEscapes;
    if (rules.dialect == SqlDialect::PostgreSql && backslash && !place.literalFollows) {
        // Exact whatever standard_conforming_strings says, and never warned about. (Not where a
        // literal of the text follows: it would be read as a continuation of this one.)
        if (!out.empty() && isWordChar(out.back())) out += u' ';
        out += u'E';
        doubleBackslashes = true;
    }
    out += u'\'';
    appendDoubling(out, text, [&](char16_t c) { return c == u'\'' || (c == u'\\' && doubleBackslashes); });
    out += u'\'';
}

// The statement already holds the quotes around the "?", so only the inside is written: O'Neil in
// '%?%' gives '%O''Neil%'. The check comes first, so nothing is appended when the text is refused.
void writeQuoted(String& out, StringView text, const Place& place) {
    if (!place.doubledQuote && text.find(place.quote) != StringView::npos)
        rt::raisePlatform(rt::errors::InvalidProcedureCall);
    appendDoubling(out, text, [&](char16_t c) {
        return (c == place.quote && place.doubledQuote) || (c == u'\\' && place.backslashEscapes) ||
               (place.unicodeEscape != 0 && c == place.unicodeEscape);
    });
}

// "?" and ";" in a comment become blanks too: a driver that reads the text before the server
// (SQLite's) takes them for a parameter marker and the end of the statement, comments or not.
bool driverMark(char16_t c) { return c == u'?' || c == u';'; }

void writeInLineComment(String& out, StringView text) {
    for (char16_t c : text) out += (c == u'\n' || c == u'\r' || driverMark(c)) ? u' ' : c;
}

void writeInBlockComment(String& out, StringView text, char16_t next) {
    const auto joins = [](char16_t a, char16_t b) { return (a == u'*' && b == u'/') || (a == u'/' && b == u'*'); };
    // A delimiter can also form across the edges of the value, so the comparison starts with the
    // last character already written and ends with `next`. This holds for an empty value too: *?/
    // becomes * /.
    char16_t previous = out.empty() ? u'\0' : out.back();
    for (char16_t c : text) {
        if (joins(previous, c)) out += u' ';
        out += driverMark(c) ? u' ' : c;
        previous = c;
    }
    if (joins(previous, next)) out += u' ';
}

// Follows variants that refer to variants, at most 17 links, so a chain that leads back to itself
// ends in an error. The result refers into the caller's data and lives no longer than that.
const VARIANT& readThrough(const VARIANT& v) {
    const VARIANT* p = &v;
    for (int depth = 0; p->vt == (VT_BYREF | VT_VARIANT); ++depth) {
        if (!p->pvarVal || depth > 16) rt::raisePlatform(rt::errors::TypeMismatch);
        p = p->pvarVal;
    }
    return *p;
}

// Both arguments are references into the variant's union, and just the one that the VT_BYREF bit
// selects is read. A reference to nothing is a type mismatch.
template <class T>
const T& slot(const VARIANT& v, const T& byValue, T* const& byRef) {
    if (!(v.vt & VT_BYREF)) return byValue;
    if (!byRef) rt::raisePlatform(rt::errors::TypeMismatch);
    return *byRef;
}

}  // namespace

// valueText relies on this check before it calls parseDecimal: whatever passes is ASCII and is
// read by strtod_l to its end. "5." and ".5" pass; ".", "1E" and "- 5" do not.
bool spellsDecimalNumber(StringView text) noexcept {
    text = trimBlanks(text);
    size_t i = 0;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) ++i;
    bool digits = false, period = false;
    for (; i < text.size(); ++i) {
        if (isDigit(text[i])) digits = true;
        else if (text[i] == u'.' && !period) period = true;
        else break;
    }
    if (!digits) return false;
    if (i < text.size() && (text[i] == u'E' || text[i] == u'e')) {
        ++i;
        if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) ++i;
        bool exponentDigits = false;
        for (; i < text.size() && isDigit(text[i]); ++i) exponentDigits = true;
        if (!exponentDigits) return false;
    }
    return i == text.size();
}

String formatNumber(double value) {
    if (!std::isfinite(value)) rt::raisePlatform(rt::errors::Overflow);
    if (value == 0) return u"0";
    // The nearest fifteen digits of the largest doubles, 1.79769313486232E+308, lie beyond the
    // largest double: a reader takes them for infinity or refuses them. Those are written one
    // step toward zero, the largest fifteen digits that are a double.
    if (std::fabs(value) > 1.79769313486231e308) return value < 0 ? u"-1.79769313486231E+308" : u"1.79769313486231E+308";

    char buffer[64];
    // One digit before the point and 14 after it make the fifteen. 1234.5 comes out as
    // 1.23450000000000e+03, leaving digits "12345" and exponent 3, from which 1234.5 is put
    // together below.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value,
                                      std::chars_format::scientific, 14);
    const std::string_view text(buffer, size_t(result.ptr - buffer));  // -d.ddddddddddddde+XX
    const bool negative = text.front() == '-';
    const size_t e = text.find('e');
    std::string digits;
    for (char c : text.substr(0, e))
        if (c >= '0' && c <= '9') digits += c;
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    int exponent = 0;
    // from_chars accepts a minus but no plus, so a plus is stepped over.
    std::from_chars(text.data() + e + (text[e + 1] == '+' ? 2 : 1), text.data() + text.size(),
                    exponent);

    std::string out = negative ? "-" : "";
    // The exponent is the one after rounding: 999999999999999.9 has already become
    // 1.00000000000000e+15 and takes the exponent form. At the other end, digits "12" with
    // exponent -4 get three zeros and give 0.00012.
    if (exponent >= 15 || exponent < -4) {
        out += digits[0];
        if (digits.size() > 1) out += "." + digits.substr(1);
        char tail[16];
        std::snprintf(tail, sizeof tail, "E%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
        out += tail;
    } else if (exponent >= 0) {
        if (digits.size() < size_t(exponent) + 1) digits.append(size_t(exponent) + 1 - digits.size(), '0');
        out += digits.substr(0, size_t(exponent) + 1);
        if (digits.size() > size_t(exponent) + 1) out += "." + digits.substr(size_t(exponent) + 1);
    } else {
        out += "0." + std::string(size_t(-exponent - 1), '0') + digits;
    }
    return ascii(out);
}

ValueText valueText(const rt::Variant& value) {
    const VARIANT& v = readThrough(value);
    if (v.vt & VT_ARRAY) rt::raisePlatform(rt::errors::TypeMismatch);
    const auto number = [](String text) { return ValueText{std::move(text), true}; };
    switch (v.vt & ~VT_BYREF) {
    case VT_EMPTY: return number(u"0");
    // Empty text that is not flagged as a number: in code it is written as ''.
    case VT_NULL: return {};
    case VT_I1: return number(formatSigned(slot(v, v.cVal, v.pcVal)));
    case VT_UI1: return number(formatSigned(slot(v, v.bVal, v.pbVal)));
    case VT_I2: return number(formatSigned(slot(v, v.iVal, v.piVal)));
    case VT_UI2: return number(formatSigned(slot(v, v.uiVal, v.puiVal)));
    case VT_I4: return number(formatSigned(slot(v, v.lVal, v.plVal)));
    case VT_UI4: return number(formatSigned(slot(v, v.ulVal, v.pulVal)));
    case VT_INT: return number(formatSigned(slot(v, v.intVal, v.pintVal)));
    case VT_UINT: return number(formatSigned(slot(v, v.uintVal, v.puintVal)));
    case VT_I8: return number(formatSigned(slot(v, v.llVal, v.pllVal)));
    // Bypasses formatSigned, whose int64_t parameter cannot hold the upper half of this range.
    case VT_UI8: return number(fixedPoint(false, std::to_string(slot(v, v.ullVal, v.pullVal)), 0));
    // Widened to double before formatting, so the float nearest to 0.1 is written as
    // 0.100000001490116.
    case VT_R4: return number(formatNumber(slot(v, v.fltVal, v.pfltVal)));
    case VT_R8: return number(formatNumber(slot(v, v.dblVal, v.pdblVal)));
    case VT_CY: return number(formatCurrency(slot(v, v.cyVal, v.pcyVal).int64));
    case VT_DECIMAL: return number(formatDecimal(slot(v, v.decVal, v.pdecVal)));
    case VT_BOOL: return number(slot(v, v.boolVal, v.pboolVal) ? u"1" : u"0");
    case VT_DATE: return {formatDate(slot(v, v.date, v.pdate)), false};
    case VT_BSTR: {
        // The length comes from the BSTR, not from a terminator, so checkSendable gets to see a
        // NUL inside the text. A null BSTR counts as empty text.
        const BSTR b = slot(v, v.bstrVal, v.pbstrVal);
        const StringView text = b ? StringView(b, SysStringLen(b)) : StringView();
        if (spellsDecimalNumber(text)) return number(formatNumber(parseDecimal(trimBlanks(text))));
        checkSendable(text);
        return {String(text), false};
    }
    case VT_DISPATCH:
    case VT_UNKNOWN: {
        // The object's default value, written as a value of its own kind.
        return valueText(rt::valueOf(rt::Variant(v)));
    }
    default: rt::raisePlatform(rt::errors::TypeMismatch);
    }
}

// front() on a number is valid because each formatter yields at least one digit. With -3 for the
// "?", 5-? becomes 5- -3.
void writeValue(String& out, const ValueText& value, const Place& place, const LiteralRules& rules, char16_t next) {
    switch (place.kind) {
    case Place::Code:
        if (!value.number) {
            writeLiteral(out, value.text, place, rules);
        } else {
            // "--" would start a comment.
            if (!out.empty() && out.back() == u'-' && value.text.front() == u'-') out += u' ';
            out += value.text;
        }
        return;
    case Place::Quoted: writeQuoted(out, value.text, place); return;
    case Place::LineComment: writeInLineComment(out, value.text); return;
    case Place::BlockComment: writeInBlockComment(out, value.text, next); return;
    case Place::NoSafeForm: break;
    }
    rt::raisePlatform(rt::errors::InvalidProcedureCall);
}

// A default Place is Code with no literal after it, and Code ignores the last argument.
String renderValue(const rt::Variant& value, const LiteralRules& rules) {
    String out;
    writeValue(out, valueText(value), Place{}, rules, u'\0');
    return out;
}

bool mayHoldBackslash(const rt::Variant& value) noexcept {
    try {
        const VARIANT& v = readThrough(value);
        switch (v.vt & ~VT_BYREF) {
        case VT_BSTR: {
            const BSTR b = slot(v, v.bstrVal, v.pbstrVal);
            return b && StringView(b, SysStringLen(b)).find(u'\\') != StringView::npos;
        }
        // Answered without asking the object, whose default value would otherwise be read here and
        // again in valueText.
        case VT_DISPATCH:
        case VT_UNKNOWN: return true;
        default: return false;
        }
    } catch (...) {
        return false;  // no value: the fill refuses it
    }
}

}  // namespace nuva
