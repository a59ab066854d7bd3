// VarFormat: a value written by a format string of the platform's Format syntax: the named
// formats, numbers (0 # . , % E+ E- and up to four sections), dates and times (d m y h n s w q c
// ttttt AM/PM...), and text (@ & < > !).
#include <algorithm>
#include <cmath>
#include <vector>

#include "autort/object_value.hpp"
#include "autort/vararith.h"
#include "autort/vardate.h"
#include "autort/variant.hpp"
#include "values/date_text.hpp"
#include "values/scalar_value.hpp"

using namespace rt;
using namespace rt::detail;

namespace {

// Hands the finished text to the caller as a new BSTR, which the caller must free. Empty text
// still gives an allocated string of length zero, so a null result means only that memory ran out.
HRESULT handOut(const String& text, BSTR* out) {
    *out = SysAllocStringLen(text.data(), UINT(text.size()));
    return *out ? S_OK : E_OUTOFMEMORY;
}

// Folds only the ASCII letters A to Z, by adding 32 to the code unit; accented and other letters
// pass through unchanged. It serves name and marker matching as well as the < flag of text
// formats.
String lower(StringView s) {
    String out(s);
    for (char16_t& c : out)
        if (c >= u'A' && c <= u'Z') c = char16_t(c + 32);
    return out;
}

// The format split into its sections at ";" outside quotes and escapes.
std::vector<String> sectionsOf(StringView format) {
    // Starting with one empty section means sections[0] exists for any format, which VarFormat
    // relies on.
    std::vector<String> out(1);
    bool quoted = false;
    for (size_t i = 0; i < format.size(); ++i) {
        const char16_t c = format[i];
        if (c == u'"') quoted = !quoted;
        // Both the backslash and the character after it are kept, because each section is parsed
        // again later and must still see the escape. Skipping the second character here also stops
        // an escaped quote from toggling quoted, or an escaped semicolon from ending the section.
        if (!quoted && c == u'\\' && i + 1 < format.size()) {
            out.back() += c;
            out.back() += format[++i];
            continue;
        }
        if (!quoted && c == u';') {
            out.emplace_back();
            continue;
        }
        out.back() += c;
    }
    return out;
}

// ---- numbers ---------------------------------------------------------------------------------

struct Token {
    // Zero and Hash are the digit placeholders. Comma carries no text of its own: its effect
    // depends on where it stands among the digits, which formatNumber works out.
    enum Kind { Zero, Hash, Point, Comma, Percent, Exponent, Literal } kind;
    String text;        // Literal
    bool expSign = false;  // Exponent: E+ writes the sign of a positive exponent too
    int expDigits = 0;
};

// Turns one section into tokens, with quotes and escapes already resolved, so that formatNumber
// can tell a real % or # from a literal one by kind alone.
std::vector<Token> numberTokens(StringView f) {
    std::vector<Token> out;
    for (size_t i = 0; i < f.size(); ++i) {
        const char16_t c = f[i];
        switch (c) {
        case u'0': out.push_back({Token::Zero, {}}); break;
        case u'#': out.push_back({Token::Hash, {}}); break;
        case u'.': out.push_back({Token::Point, {}}); break;
        case u',': out.push_back({Token::Comma, {}}); break;
        case u'%': out.push_back({Token::Percent, u"%"}); break;
        case u'"': {
            const size_t end = f.find(u'"', i + 1);
            // A quote that is never closed runs to the end of the section.
            const size_t stop = end == StringView::npos ? f.size() : end;
            out.push_back({Token::Literal, String(f.substr(i + 1, stop - i - 1))});
            i = stop;
            break;
        }
        case u'\\':
            if (i + 1 < f.size()) out.push_back({Token::Literal, String(1, f[++i])});
            break;
        case u'E': case u'e':
            // E is an exponent only when a sign follows it directly; otherwise it falls through
            // and is written as a plain letter.
            if (i + 1 < f.size() && (f[i + 1] == u'+' || f[i + 1] == u'-')) {
                Token t{Token::Exponent, {}};
                t.expSign = f[i + 1] == u'+';
                i += 2;
                while (i < f.size() && (f[i] == u'0' || f[i] == u'#')) ++t.expDigits, ++i;
                // The inner loop stops on the first character past the exponent digits, and the
                // for loop will advance once more, so this step back keeps that character from
                // being lost.
                --i;
                out.push_back(t);
                break;
            }
            [[fallthrough]];
        default: out.push_back({Token::Literal, String(1, c)}); break;
        }
    }
    return out;
}

bool isDigitToken(const Token& t) { return t.kind == Token::Zero || t.kind == Token::Hash; }

String formatNumber(DecimalDigits value, StringView section, const LocaleData& locale, bool& allZero) {
    std::vector<Token> tokens = numberTokens(section);
    // Where the digits are: the integer placeholders, the point, the fraction placeholders.
    size_t point = tokens.size(), exponentAt = tokens.size();
    // Only the first point and the first exponent set the layout; both indexes stay at
    // tokens.size() when there is none, which the later comparisons treat as "after everything".
    for (size_t k = 0; k < tokens.size(); ++k) {
        if (tokens[k].kind == Token::Point && point == tokens.size()) point = k;
        if (tokens[k].kind == Token::Exponent && exponentAt == tokens.size()) exponentAt = k;
    }
    // Placeholders from the exponent on do not count as digits of the mantissa.
    const size_t digitsEnd = std::min(exponentAt, tokens.size());
    int intZeros = 0, fracPlaces = 0, fracZeros = 0;
    bool group = false, anyInt = false;
    int scale = 0;  // commas right before the point (or the end of the digits) divide by 1000
    size_t firstDigit = tokens.size(), lastIntDigit = tokens.size();
    for (size_t k = 0; k < std::min(point, digitsEnd); ++k) {
        if (isDigitToken(tokens[k])) {
            if (firstDigit == tokens.size()) firstDigit = k;
            lastIntDigit = k;
            anyInt = true;
            if (tokens[k].kind == Token::Zero) ++intZeros;
        }
    }
    for (size_t k = 0; k < std::min(point, digitsEnd); ++k) {
        if (tokens[k].kind != Token::Comma) continue;
        // A comma between two integer placeholders turns on grouping, however many there are,
        // while one after the last of them scales. So 0,, divides by a million, and 1234567890 is
        // written as 1235. A comma before the first placeholder has no effect.
        if (anyInt && k > firstDigit && k < lastIntDigit) group = true;
        else if (anyInt && k > lastIntDigit) ++scale;
    }
    for (size_t k = point + 1; k < digitsEnd; ++k) {
        if (!isDigitToken(tokens[k])) continue;
        ++fracPlaces;
        // Records the position of the last 0, not how many there are: in .#0 the result is 2, so
        // the # before that 0 must show its digit too.
        if (tokens[k].kind == Token::Zero) fracZeros = fracPlaces;
    }
    // Moving the decimal exponent multiplies or divides exactly, without touching the digits. Each
    // unquoted % adds two, so 0.25 under 0% becomes 25%.
    for (const Token& t : tokens)
        if (t.kind == Token::Percent && !value.isZero()) value.exponent += 2;
    if (scale && !value.isZero()) value.exponent -= 3 * scale;

    // Scientific: a mantissa with as many integer digits as placeholders (at least one).
    int exponent = 0;
    const bool scientific = exponentAt < tokens.size();
    if (scientific && !value.isZero()) {
        // Both 0 and # count here. With 0.00E+00 there is one integer digit, so 12345 gets
        // exponent 4 and a mantissa of 1.2345, written 1.23E+04.
        const int intDigits = std::max(1, int(std::count_if(tokens.begin(), tokens.begin() + long(std::min(point, digitsEnd)),
                                                            isDigitToken)));
        exponent = int(value.digits.size()) + value.exponent - intDigits;
        value.exponent -= exponent;
        // Rounding may carry into one more integer digit.
        std::string check = scaledAwayFromZero(value, fracPlaces);
        // With 0.00E+00, 99999 first becomes 9.9999, which rounds to 1000 at two places: four
        // digits where three fit. Raising the exponent to 5 and scaling again gives 1.00E+05
        // rather than 10.00E+04.
        if (long(check.size()) > fracPlaces + intDigits) {
            ++exponent;
            --value.exponent;
        }
    }
    // The digits come back as one whole number scaled by the count of fraction places, so rounding
    // happens once, before the split into integer and fraction parts.
    std::string digits = scaledAwayFromZero(value, fracPlaces);
    // Guarantees at least one integer digit, without which the substr calls below would go out of
    // range. For 0.05 at two places, 5 is padded to 005 and splits into 0 and 05.
    if (long(digits.size()) <= fracPlaces) digits.insert(0, size_t(fracPlaces) + 1 - digits.size(), '0');
    // Judged after rounding, so that the caller can leave the minus off a value such as -0.001
    // under 0.00.
    allZero = digits.find_first_not_of('0') == std::string::npos;
    std::string whole = digits.substr(0, digits.size() - size_t(fracPlaces));
    std::string fraction = digits.substr(digits.size() - size_t(fracPlaces));
    // Fraction digits of # placeholders that are trailing zeros are left out.
    while (int(fraction.size()) > fracZeros && !fraction.empty() && fraction.back() == '0') fraction.pop_back();
    // Without a 0 on the integer side, a lone zero is not written: 0.5 under #.## gives .5 with
    // the locale's point.
    if (whole == "0" && intZeros == 0) whole.clear();
    // Padding comes before grouping so that the added zeros are grouped too: 7 under 0,000 becomes
    // 0007 and then 0,007.
    if (int(whole.size()) < intZeros) whole.insert(0, size_t(intZeros) - whole.size(), '0');
    if (group && whole.size() > 3) {
        String g;
        const String sep = locale.thousands;
        for (size_t i = 0; i < whole.size(); ++i) {
            // Counts from the right: for 12345 the remaining length is 3 at index 2, so the
            // separator goes before the 3. The test on i keeps one from being written ahead of the
            // first digit.
            if (i && (whole.size() - i) % 3 == 0) g += sep;
            g += char16_t(whole[i]);
        }
        whole = toUtf8(g);
    }

    // Written out: literals in place; the integer digits at the first integer placeholder, the
    // fraction's at the fraction placeholders.
    String out;
    // The grouped part may hold a separator outside ASCII, so it has to be decoded as UTF-8 and
    // cannot be widened byte by byte as the fraction is.
    const String wholeText = fromUtf8(whole);
    size_t fracNext = 0;
    bool wroteWhole = false;
    for (size_t k = 0; k < tokens.size(); ++k) {
        const Token& t = tokens[k];
        if (k < std::min(point, digitsEnd)) {
            if (isDigitToken(t)) {
                // The whole integer part is written at once, at the first placeholder; wroteWhole
                // keeps the later placeholders, the point and the exponent from writing it again.
                if (!wroteWhole) out += wholeText;
                wroteWhole = true;
            } else if (t.kind == Token::Comma) {
            } else {
                out += t.text;
            }
        } else if (k == point) {
            // Covers a section such as .00, which has no integer placeholder: 12.5 is still
            // written as 12.50.
            if (!wroteWhole) out += wholeText, wroteWhole = true;
            if (!fraction.empty() || fracZeros > 0) out += locale.decimal;
        } else if (k < digitsEnd) {
            if (isDigitToken(t)) {
                if (fracNext < fraction.size()) out += char16_t(fraction[fracNext]);
                // Advances even past the end of the fraction, so placeholders whose trailing zeros
                // were removed write nothing.
                ++fracNext;
            } else if (t.kind != Token::Comma) {
                out += t.text;
            }
        } else if (t.kind == Token::Exponent) {
            if (!wroteWhole) out += wholeText, wroteWhole = true;
            out += u'E';
            // The sign is written apart from the digits, which are taken from the absolute value.
            // A positive exponent gets a plus under E+ and no sign under E-.
            if (exponent < 0) out += u'-';
            else if (t.expSign) out += u'+';
            appendPadded(out, std::labs(exponent), t.expDigits);
        } else {
            out += t.text;
        }
    }
    return out;
}

// ---- dates and times -----------------------------------------------------------------------

bool isDateFormat(StringView f) {
    bool quoted = false;
    for (size_t i = 0; i < f.size(); ++i) {
        const char16_t c = f[i];
        if (c == u'"') quoted = !quoted;
        if (quoted) continue;
        if (c == u'\\') {
            ++i;
            continue;
        }
        // Setting bit 0x20 folds ASCII capitals to small letters, so D and d are the same code.
        switch (c | 0x20) {
        case u'd': case u'm': case u'y': case u'h': case u'n': case u's': case u'w': case u'q': case u'c': case u't':
            return true;
        default: break;
        }
        if (c == u'0' || c == u'#') return false;
    }
    return false;
}

// Length of the run of one letter starting at i, ignoring case. The letter must be passed in lower
// case, since only the format's side is folded.
int run(StringView f, size_t i, char16_t letter) {
    int n = 0;
    while (i + size_t(n) < f.size() && (f[i + size_t(n)] | 0x20) == letter) ++n;
    return n;
}

bool startsWithNoCase(StringView f, size_t i, StringView word) {
    // Needs i to be no greater than f.size(), or the unsigned subtraction wraps around; the loop
    // in formatDate keeps to that.
    return f.size() - i >= word.size() && equalsNoCase(f.substr(i, word.size()), word);
}

// Walks the format once, writing quoted text, escapes and the AM/PM and ttttt markers first and
// only then runs of one letter, whose length picks the form. The result counts only when hr comes
// back as a success; a date that civilTimeOf cannot split gives DISP_E_OVERFLOW and empty text.
String formatDate(double date, StringView f, int firstDay, int firstWeek, const LocaleData& locale, HRESULT& hr) {
    const auto t = civilTimeOf(date);
    if (!t) {
        hr = DISP_E_OVERFLOW;
        return {};
    }
    // An AM/PM anywhere makes the hours 12-hour ones.
    const String lf = lower(f);
    const bool twelve = lf.find(u"am/pm") != String::npos || lf.find(u"a/p") != String::npos ||
                        lf.find(u"ampm") != String::npos;
    String out;
    bool afterHour = false;
    for (size_t i = 0; i < f.size();) {
        const char16_t c = f[i];
        const char16_t l = char16_t(c | 0x20);
        if (c == u'"') {
            const size_t end = f.find(u'"', i + 1);
            const size_t stop = end == StringView::npos ? f.size() : end;
            out += f.substr(i + 1, stop - i - 1);
            i = stop + 1;
            continue;
        }
        if (c == u'\\' && i + 1 < f.size()) {
            out += f[i + 1];
            i += 2;
            continue;
        }
        // The multi-letter markers must be tried before the letter runs, or the m in am/pm would
        // be written as a month or minute. The case of the first letter in the format decides the
        // case of the output.
        if (startsWithNoCase(f, i, u"am/pm")) {
            const bool upper = f[i] == u'A';
            String s = t->hour < 12 ? (upper ? u"AM" : u"am") : (upper ? u"PM" : u"pm");
            out += s;
            i += 5;
            continue;
        }
        if (startsWithNoCase(f, i, u"a/p")) {
            const bool upper = f[i] == u'A';
            out += t->hour < 12 ? (upper ? u'A' : u'a') : (upper ? u'P' : u'p');
            i += 3;
            continue;
        }
        // Unlike am/pm and a/p, this marker takes its text from the locale.
        if (startsWithNoCase(f, i, u"ampm")) {
            out += t->hour < 12 ? locale.am : locale.pm;
            i += 4;
            continue;
        }
        if (startsWithNoCase(f, i, u"ttttt")) {
            out += timeText(*t, locale, true);
            i += 5;
            continue;
        }
        const int n = (l >= u'a' && l <= u'z') ? run(f, i, l) : 0;
        // On the 12-hour clock, hours 0 and 12 are both shown as 12, and 13 becomes 1.
        const int hour = twelve ? (t->hour % 12 == 0 ? 12 : t->hour % 12) : t->hour;
        // Characters that are not letters have a run of 0 and go to the default branch, as do
        // letters with no date meaning.
        switch (n ? l : 0) {
        case u'c': {
            auto general = dateText(date, locale);
            if (general) out += *general;
            break;
        }
        case u'd':
            // Up to two letters give the day number, three and four the day's name, five the short
            // date and six or more the long date.
            if (n == 1 || n == 2) appendPadded(out, t->day, n);
            else if (n == 3) out += locale.daysShort[t->dayOfWeek];
            else if (n == 4) out += locale.days[t->dayOfWeek];
            else if (n == 5) out += shortDateText(*t, locale);
            else out += longDateText(*t, locale);
            break;
        case u'w': {
            // A firstDay of 0 is taken as Sunday.
            const int first = firstDay < 1 || firstDay > 7 ? 1 : firstDay;  // 1 Sunday
            // Counts days from the chosen first day, starting at 1. With Monday first (2), a
            // Wednesday is day 3 of the week, so (3 - 1 + 7) % 7 + 1 gives 3.
            const int weekday = (t->dayOfWeek - (first - 1) + 7) % 7 + 1;
            if (n == 1) {
                appendPadded(out, weekday, 1);
            } else {
                // The week of the year: the week that holds January 1 is the first, unless
                // firstWeek asks for the first week with four days (2) or seven (3).
                const int jan1 = (t->dayOfWeek - (t->dayOfYear - 1) % 7 + 7 * 53) % 7;
                const int jan1Weekday = (jan1 - (first - 1) + 7) % 7;  // 0: Jan 1 starts a week
                // The days of the first week that fall before January 1 are added in, so the
                // division changes value on each first day of a week. In the same example with
                // Sunday first, (9 + 1) / 7 + 1 puts January 10 in week 2.
                int week = (t->dayOfYear - 1 + jan1Weekday) / 7 + 1;
                // The week holding January 1 has 7 - jan1Weekday days in the new year, so it has
                // at least four when jan1Weekday is 3 or less, and all seven only when it is 0.
                if ((firstWeek == 2 && jan1Weekday > 3) || (firstWeek == 3 && jan1Weekday > 0)) --week;
                appendPadded(out, std::max(week, 1), 1);
            }
            break;
        }
        case u'm':
            // The same letter means minutes after an hour and months elsewhere: in dd/mm hh:mm the
            // first mm is the month and the second the minute.
            if (afterHour && n <= 2) appendPadded(out, t->minute, n);
            else if (n <= 2) appendPadded(out, t->month, n);
            else if (n == 3) out += locale.monthsShort[t->month - 1];
            else out += locale.months[t->month - 1];
            break;
        case u'q': appendPadded(out, (t->month - 1) / 3 + 1, 1); break;
        case u'y':
            // A single y is the day of the year, not a short year; two or three give the last two
            // digits and four or more the full year.
            if (n == 1) appendPadded(out, t->dayOfYear, 1);
            else if (n <= 3) appendPadded(out, t->year % 100, 2);
            else appendPadded(out, t->year, 4);
            break;
        case u'h': appendPadded(out, hour, std::min(n, 2)); break;
        case u'n': appendPadded(out, t->minute, std::min(n, 2)); break;
        case u's': appendPadded(out, t->second, std::min(n, 2)); break;
        default:
            // Only the slash is replaced by the locale's separator; a colon and other characters
            // are copied as they stand.
            if (c == u'/') out += locale.dateSeparator;
            else out += c;
            i += 1;
            continue;
        }
        // Minutes and seconds keep the hour in effect, while other date codes end it. Punctuation,
        // quoted text and AM/PM markers have already continued the loop, so they leave it
        // unchanged.
        if (l == u'h') afterHour = true;
        else if (l != u'm' && l != u'n' && l != u's') afterHour = false;
        i += size_t(n);
    }
    hr = S_OK;
    return out;
}

// ---- text ----------------------------------------------------------------------------------

// A format of text: @ and & placeholders, or only < > ! and literals.
bool isTextFormat(StringView f) {
    bool quoted = false, any = false;
    for (size_t i = 0; i < f.size(); ++i) {
        if (f[i] == u'"') quoted = !quoted;
        if (quoted) continue;
        if (f[i] == u'\\') {
            ++i;
            continue;
        }
        if (f[i] == u'@' || f[i] == u'&') return true;
        if (f[i] == u'<' || f[i] == u'>' || f[i] == u'!') any = true;
        if (f[i] == u'0' || f[i] == u'#') return false;
    }
    return any;
}

// Fills the placeholders with the characters of the value, from the right unless ! is given. Where
// the value is too short, @ leaves a space and & leaves nothing: ab under @@@ gives a space and
// then ab, under !@@@ it gives ab and then a space, and under &&& just ab.
String formatText(const String& value, StringView f) {
    bool toLower = false, toUpper = false, leftToRight = false;
    std::vector<char16_t> slots;  // '@' or '&' or a literal
    std::vector<String> literals;
    String pattern;
    for (size_t i = 0; i < f.size(); ++i) {
        const char16_t c = f[i];
        if (c == u'<') toLower = true;
        else if (c == u'>') toUpper = true;
        else if (c == u'!') leftToRight = true;
        else pattern += c;
    }
    // When both case flags are present, < wins.
    String v = toLower ? lower(value) : toUpper ? rt::toUpper(value) : value;
    size_t placeholders = 0;
    for (char16_t c : pattern) placeholders += c == u'@' || c == u'&';
    // With only flags, such as >, the pattern is empty and the result is the value in its new
    // case.
    if (placeholders == 0) return pattern + v;
    String out;
    // Right to left by default: the value's last characters fill the last placeholders.
    size_t skip = v.size() > placeholders ? v.size() - placeholders : 0;
    long missing = long(placeholders) - long(v.size());
    // Characters beyond the number of placeholders are not dropped. Filling from the right, they
    // go in front of the first placeholder, so abcde under @@-@ gives abcd-e; from the left, they
    // follow at the end.
    String head = leftToRight ? String() : v.substr(0, skip);
    size_t next = leftToRight ? 0 : skip;
    bool first = true;
    for (char16_t c : pattern) {
        if (c != u'@' && c != u'&') {
            out += c;
            continue;
        }
        if (first) out += head, first = false;
        if (!leftToRight && missing > 0) {
            --missing;
            if (c == u'@') out += u' ';
            continue;
        }
        if (next < v.size()) out += v[next++];
        else if (c == u'@') out += u' ';
    }
    if (leftToRight && next < v.size()) out += v.substr(next);
    return out;
}

// ---- named formats -------------------------------------------------------------------------

HRESULT named(const Variant& value, StringView name, int firstDay, int firstWeek, BSTR* out, bool& handled) {
    handled = true;
    Variant v = value;
    const String n = lower(name);
    // Goes through a double before becoming text, so the result is the number's own plain form. A
    // failure in either step is reported as a type mismatch.
    if (n == u"general number") return VariantChangeType(&v, &v, 0, VT_R8) == S_OK && VariantChangeType(&v, &v, 0, VT_BSTR) == S_OK
                                           ? handOut(fromBstr(v.bstrVal), out)
                                           : DISP_E_TYPEMISMATCH;
    if (n == u"currency") return VarFormatCurrency(&v, -1, -2, -2, -2, 0, out);
    if (n == u"fixed") return VarFormatNumber(&v, 2, -1, 0, 0, 0, out);
    // Differs from Fixed only in the grouping argument.
    if (n == u"standard") return VarFormatNumber(&v, 2, -1, 0, -1, 0, out);
    if (n == u"percent") return VarFormatPercent(&v, 2, -1, 0, 0, 0, out);
    // Calls back into VarFormat with a pattern that is not itself a named format, so the recursion
    // ends after one step. The const_cast is only for the parameter type, as VarFormat does not
    // write to the format.
    if (n == u"scientific") return VarFormat(&v, const_cast<LPOLESTR>(u"0.00E+00"), firstDay, firstWeek, 0, out);
    const struct {
        const char16_t* name;
        const char16_t *yes, *no;
    } words[] = {{u"yes/no", u"Yes", u"No"}, {u"true/false", u"True", u"False"}, {u"on/off", u"On", u"Off"}};
    for (const auto& w : words) {
        if (n != w.name) continue;
        Variant b;
        if (HRESULT hr = VariantChangeType(b.put(), &v, 0, VT_BOOL); FAILED(hr)) return hr;
        // These words are fixed English and do not follow the locale.
        return handOut(b.boolVal ? w.yes : w.no, out);
    }
    const struct {
        const char16_t* name;
        int format;
    } dates[] = {{u"general date", VAR_FORMAT_GENERAL_DATE}, {u"long date", VAR_FORMAT_LONG_DATE},
                 {u"short date", VAR_FORMAT_SHORT_DATE},     {u"long time", VAR_FORMAT_LONG_TIME},
                 {u"short time", VAR_FORMAT_SHORT_TIME}};
    for (const auto& d : dates)
        if (n == d.name) return VarFormatDateTime(&v, d.format, 0, out);
    if (n == u"medium date") return VarFormat(&v, const_cast<LPOLESTR>(u"dd-mmm-yy"), firstDay, firstWeek, 0, out);
    if (n == u"medium time") return VarFormat(&v, const_cast<LPOLESTR>(u"hh:nn AMPM"), firstDay, firstWeek, 0, out);
    handled = false;
    return S_OK;
}

}  // namespace

extern "C" {

// Picks the way to write the value in a fixed order: empty format, named format, Null, text, date,
// then number. The order matters, as a name such as Long Date is full of date letters and would
// otherwise be read as a pattern. Only the first section decides between text, date and number.
HRESULT VarFormat(LPVARIANT pvarIn, LPOLESTR pstrFormat, int iFirstDay, int iFirstWeek, ULONG, BSTR* pbstrOut) {
    if (!pbstrOut) return E_INVALIDARG;
    *pbstrOut = nullptr;
    if (!pvarIn || iFirstDay < 0 || iFirstDay > 7 || iFirstWeek < 0 || iFirstWeek > 3) return E_INVALIDARG;
    Variant value;
    // Works on its own copy with any reference resolved, so the caller's variant is not changed by
    // the conversions below.
    if (HRESULT hr = VariantCopyInd(value.put(), pvarIn); FAILED(hr)) return hr;
    if (value.vt == VT_DISPATCH || value.vt == VT_UNKNOWN) {
        try {
            value = rt::valueOf(value);
        } catch (const rt::Error&) {
            return DISP_E_TYPEMISMATCH;
        }
    }
    const LocaleData& locale = localeData(LOCALE_USER_DEFAULT);
    const StringView format = pstrFormat ? StringView(pstrFormat) : StringView();
    if (format.empty()) {
        if (value.vt == VT_NULL) return handOut(u"", pbstrOut);
        Variant text;
        // VARIANT_ALPHABOOL asks for booleans as words instead of numbers.
        if (HRESULT hr = VariantChangeType(text.put(), &value, VARIANT_ALPHABOOL, VT_BSTR); FAILED(hr)) return hr;
        return handOut(fromBstr(text.bstrVal), pbstrOut);
    }
    bool handled = false;
    HRESULT hr = named(value, format, iFirstDay, iFirstWeek, pbstrOut, handled);
    if (handled) return hr;

    const std::vector<String> sections = sectionsOf(format);
    // Null is settled before the conversions: it takes the fourth section, or gives an empty
    // string if there are fewer than four.
    if (value.vt == VT_NULL) return handOut(sections.size() > 3 ? sections[3] : String(), pbstrOut);
    if (isTextFormat(sections[0])) {
        Variant text;
        if (FAILED(hr = VariantChangeType(text.put(), &value, VARIANT_ALPHABOOL, VT_BSTR))) return hr;
        return handOut(formatText(fromBstr(text.bstrVal), sections[0]), pbstrOut);
    }
    if (value.vt == VT_DATE || isDateFormat(sections[0])) {
        Variant date;
        if (FAILED(hr = VariantChangeType(date.put(), &value, 0, VT_DATE))) {
            // Text that is no date is written by the format as text.
            if (value.vt == VT_BSTR) return handOut(formatText(fromBstr(value.bstrVal), sections[0]), pbstrOut);
            return hr;
        }
        String text = formatDate(date.date, sections[0], iFirstDay, iFirstWeek, locale, hr);
        return SUCCEEDED(hr) ? handOut(text, pbstrOut) : hr;
    }
    // A number, or text that reads as one; other text is written by the format as text.
    ScalarValue s;
    DecimalDigits number;
    const bool numeric = SUCCEEDED(readScalar(value, s, locale, 0)) && s.kind != ScalarValue::Error &&
                         SUCCEEDED(scalarDigits(s, number));
    if (!numeric) {
        Variant text;
        if (FAILED(hr = VariantChangeType(text.put(), &value, VARIANT_ALPHABOOL, VT_BSTR))) return hr;
        return handOut(formatText(fromBstr(text.bstrVal), sections[0]), pbstrOut);
    }
    size_t section = 0;
    // Zero uses the third section only when there is one, and otherwise the first. The choice is
    // made on the value before rounding.
    if (number.isZero() && sections.size() > 2) section = 2;
    else if (number.negative && sections.size() > 1 && !number.isZero()) section = 1;
    const bool negative = number.negative && !number.isZero();
    // The second section supplies its own sign, so it must get the bare size of the number: -5
    // under 0;(0) gives (5).
    number.negative = false;
    bool allZero = false;
    String text = formatNumber(number, sections[section], locale, allZero);
    // The minus goes before the whole text, literals included, so -5 under $0 gives -$5.
    if (negative && section == 0 && !allZero) text = u"-" + text;
    return handOut(text, pbstrOut);
}
}
