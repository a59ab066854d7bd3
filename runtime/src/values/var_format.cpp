// Numbers, currency and percentages written with a locale's separators, grouping and currency;
// dates in their named forms; month and day names.
#include <cmath>

#include "autort/vardate.h"
#include "autort/variant.hpp"
#include "values/date_text.hpp"
#include "values/scalar_value.hpp"

using namespace rt;
using namespace rt::detail;

namespace {

constexpr int kTristateDefault = -2;

// Any value but 0 and -2 counts as yes, so both -1 and 1 do.
bool yes(int tristate, bool byDefault) { return tristate == kTristateDefault ? byDefault : tristate != 0; }

// The caller owns the BSTR and frees it. The length is passed explicitly, so the text is not cut
// at a NUL.
HRESULT handOut(const String& text, BSTR* out) {
    *out = SysAllocStringLen(text.data(), UINT(text.size()));
    return *out ? S_OK : E_OUTOFMEMORY;
}

// The integer digits grouped as the locale groups them (sizes from the right; the last repeats,
// a 0 or a negative size ends the grouping).
String grouped(const std::string& digits, const std::vector<int>& sizes, const String& separator) {
    if (separator.empty() || sizes.empty() || sizes[0] <= 0) return fromUtf8(digits);
    String out;
    size_t end = digits.size(), k = 0;
    std::vector<String> groups;
    while (end > 0) {
        // With sizes {3, 2}, 1234567 splits into 567, 34 and 12, giving 12,34,567; the index stays
        // on the last size once k has passed it.
        const int size = sizes[std::min(k, sizes.size() - 1)];
        // What is left becomes one group: sizes {3, 0} turn 1234567 into 1234,567.
        if (size <= 0) {
            groups.push_back(fromUtf8(digits.substr(0, end)));
            break;
        }
        // The leftmost group may be shorter than its size; clamping at 0 keeps the unsigned
        // subtraction from wrapping.
        const size_t from = end > size_t(size) ? end - size_t(size) : 0;
        groups.push_back(fromUtf8(digits.substr(from, end - from)));
        end = from;
        ++k;
    }
    // The groups were collected from the right, so they are joined backwards; g is 0 for the
    // rightmost, which takes no separator after it.
    for (size_t g = groups.size(); g-- > 0;) {
        out += groups[g];
        if (g) out += separator;
    }
    return out;
}

// Holds references only, so the locale's strings and sizes must outlive it.
struct NumberStyle {
    const String& decimal;
    const String& thousands;
    const std::vector<int>& grouping;
};

// |value| with `places` places; `zero` tells whether nothing but zeros is left.
String magnitudeText(const DecimalDigits& value, int places, bool leadingZero, bool group, const NumberStyle& style,
                     bool& zero) {
    // The digits come back as one whole number, the value times ten to the power of places, and
    // the decimal separator is placed by cutting the string. places must not be negative here;
    // formatNumber has already replaced -1.
    std::string digits = scaledAwayFromZero(value, places);
    // Leaves at least one digit before the separator: 0.05 with two places is "5", padded to "005"
    // and cut into "0" and "05".
    if (long(digits.size()) <= places) digits.insert(0, size_t(places) + 1 - digits.size(), '0');
    // Judged after rounding, so that a tiny negative value shown as 0.00 gets no minus sign or
    // parentheses.
    zero = digits.find_first_not_of('0') == std::string::npos;
    const std::string whole = digits.substr(0, digits.size() - size_t(places));
    const std::string fraction = digits.substr(digits.size() - size_t(places));
    String out;
    // Without places the lone zero stays whatever leadingZero says, or the text would be empty.
    if (whole != "0" || leadingZero || places == 0) out = group ? grouped(whole, style.grouping, style.thousands) : fromUtf8(whole);
    if (places > 0) out += style.decimal + fromUtf8(fraction);
    return out;
}

enum class Kind { Number, Currency, Percent };

// Shared by the three number formats: the input is reduced to exact decimal digits, written as a
// magnitude, then given its currency or percent sign and last its minus or parentheses. On failure
// *out is null, provided out itself was not.
HRESULT formatNumber(LPVARIANT in, int places, int leadingZero, int parens, int group, BSTR* out, Kind kind) {
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    if (!in || places < -1) return E_INVALIDARG;
    const LocaleData& locale = localeData(LOCALE_USER_DEFAULT);
    Variant plain;
    // readScalar takes by-value VARIANTs only, so a reference is followed first.
    if (HRESULT hr = VariantCopyInd(plain.put(), in); FAILED(hr)) return hr;
    // These kinds are turned into a double first; readScalar has no scalar value for objects, for
    // one. A conversion that fails ends the call with its own HRESULT.
    if (plain.vt == VT_DISPATCH || plain.vt == VT_UNKNOWN || plain.vt == VT_DATE || plain.vt == VT_BOOL ||
        plain.vt == VT_NULL) {
        Variant number;
        if (HRESULT hr = VariantChangeType(number.put(), &plain, 0, VT_R8); FAILED(hr)) return hr;
        plain = std::move(number);
    }
    ScalarValue s;
    if (HRESULT hr = readScalar(plain, s, locale, 0); FAILED(hr)) return hr;
    DecimalDigits value;
    if (HRESULT hr = scalarDigits(s, value); FAILED(hr)) return hr;
    // Multiplies by 100 exactly by moving the decimal exponent, and before rounding, so 0.125 with
    // one place becomes 12.5%.
    if (kind == Kind::Percent && !value.isZero()) value.exponent += 2;

    const bool money = kind == Kind::Currency;
    // -1 asks for the default number of places: the locale's for currency, 2 for numbers and
    // percentages.
    if (places == -1) places = money ? locale.moneyDigits : 2;
    const NumberStyle style{money ? locale.moneyDecimal : locale.decimal, money ? locale.moneyThousands : locale.thousands,
                            money ? locale.moneyGrouping : locale.grouping};
    bool zero = false;
    String text = magnitudeText(value, places, yes(leadingZero, true), yes(group, true), style, zero);
    if (money) {
        const String gap = locale.currencySpaced ? u" " : u"";
        text = locale.currencyFirst ? locale.currency + gap + text : text + gap + locale.currency;
    } else if (kind == Kind::Percent) {
        text += u"%";
    }
    // Applied last, so the sign encloses the currency or percent sign too, as in -$5.00 or
    // ($5.00). An explicit parens setting holds for all three kinds; only its default depends on
    // the locale, and then only for currency.
    if (value.negative && !zero) text = yes(parens, money && locale.negativeMoneyInParentheses) ? u"(" + text + u")" : u"-" + text;
    return handOut(text, out);
}

}  // namespace

extern "C" {

HRESULT VarFormatNumber(LPVARIANT pvarIn, int iNumDig, int iIncLead, int iUseParens, int iGroup, ULONG,
                        BSTR* pbstrOut) {
    return formatNumber(pvarIn, iNumDig, iIncLead, iUseParens, iGroup, pbstrOut, Kind::Number);
}

HRESULT VarFormatCurrency(LPVARIANT pvarIn, int iNumDig, int iIncLead, int iUseParens, int iGroup, ULONG,
                          BSTR* pbstrOut) {
    return formatNumber(pvarIn, iNumDig, iIncLead, iUseParens, iGroup, pbstrOut, Kind::Currency);
}

HRESULT VarFormatPercent(LPVARIANT pvarIn, int iNumDig, int iIncLead, int iUseParens, int iGroup, ULONG,
                         BSTR* pbstrOut) {
    return formatNumber(pvarIn, iNumDig, iIncLead, iUseParens, iGroup, pbstrOut, Kind::Percent);
}

HRESULT VarFormatDateTime(LPVARIANT pvarIn, int iNamedFormat, ULONG, BSTR* pbstrOut) {
    if (!pbstrOut) return E_INVALIDARG;
    *pbstrOut = nullptr;
    // This range check is what leaves the general date as the sole format to reach the default
    // case below.
    if (!pvarIn || iNamedFormat < VAR_FORMAT_GENERAL_DATE || iNamedFormat > VAR_FORMAT_SHORT_TIME) return E_INVALIDARG;
    Variant date;
    if (HRESULT hr = VariantChangeType(date.put(), pvarIn, 0, VT_DATE); FAILED(hr)) return hr;
    const LocaleData& locale = localeData(LOCALE_USER_DEFAULT);
    // Comes back empty for a date it cannot split into parts, which is reported as an overflow.
    const auto t = civilTimeOf(date.date);
    if (!t) return DISP_E_OVERFLOW;
    switch (iNamedFormat) {
    case VAR_FORMAT_LONG_DATE: return handOut(longDateText(*t, locale), pbstrOut);
    case VAR_FORMAT_SHORT_DATE: return handOut(shortDateText(*t, locale), pbstrOut);
    case VAR_FORMAT_LONG_TIME: return handOut(timeText(*t, locale, true), pbstrOut);
    // Built by hand rather than with timeText, so the locale has no say: five past nine in the
    // evening is 21:05.
    case VAR_FORMAT_SHORT_TIME: {
        // Always hours and minutes, 24-hour.
        String out;
        appendPadded(out, t->hour, 2);
        out += u':';
        appendPadded(out, t->minute, 2);
        return handOut(out, pbstrOut);
    }
    // dateText works from the DATE itself, not from the parts in t, and may yield no text.
    default: {
        auto text = dateText(date.date, locale);
        return text ? handOut(*text, pbstrOut) : DISP_E_OVERFLOW;
    }
    }
}

HRESULT VarMonthName(int iMonth, int fAbbrev, ULONG, BSTR* pbstrOut) {
    if (!pbstrOut) return E_INVALIDARG;
    *pbstrOut = nullptr;
    if (iMonth < 1 || iMonth > 12) return E_INVALIDARG;
    const LocaleData& locale = localeData(LOCALE_USER_DEFAULT);
    return handOut(fAbbrev ? locale.monthsAloneShort[iMonth - 1] : locale.monthsAlone[iMonth - 1], pbstrOut);
}

HRESULT VarWeekdayName(int iWeekday, int fAbbrev, int iFirstDay, ULONG, BSTR* pbstrOut) {
    if (!pbstrOut) return E_INVALIDARG;
    *pbstrOut = nullptr;
    // iWeekday is a position in a week that starts on iFirstDay, not a fixed day; iFirstDay 0
    // takes the locale's first day.
    if (iWeekday < 1 || iWeekday > 7 || iFirstDay < 0 || iFirstDay > 7) return E_INVALIDARG;
    const LocaleData& locale = localeData(LOCALE_USER_DEFAULT);
    const int first = iFirstDay == 0 ? locale.firstWeekday : iFirstDay;  // 1 Sunday .. 7 Saturday
    // Both numbers count from 1 and the name arrays from 0 at Sunday: the 7th day of a week
    // starting on Monday (2) is (1 + 6) % 7 = 0, Sunday.
    const int day = (first - 1 + iWeekday - 1) % 7;
    return handOut(fAbbrev ? locale.daysShort[day] : locale.days[day], pbstrOut);
}
}
