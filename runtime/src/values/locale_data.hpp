// What the conversions need to know of a locale: how numbers, dates, times, currency and Boolean
// words are written there. An LCID names a locale of the system's locale data (glibc's, which
// Debian's locales-all package holds); LOCALE_USER_DEFAULT and LOCALE_SYSTEM_DEFAULT are the
// calling thread's locale (LC_NUMERIC, LC_TIME, LC_MONETARY as the process set them). The C locale,
// and a locale the system lacks, read and write as en-US does.
#pragma once

#include <vector>

#include "autort/string.hpp"
#include "autort/types.h"

namespace rt::detail {

enum class DateOrder { MonthDayYear, DayMonthYear, YearMonthDay };

struct LocaleData {
    String decimal = u".";    // the decimal separator
    String thousands = u",";  // the digit grouping separator (may be empty)
    std::vector<int> grouping{3};  // group sizes from the right, the last repeating

    DateOrder order = DateOrder::MonthDayYear;
    String dateSeparator = u"/";
    bool padDayMonth = false;  // "01/02/1970" rather than "1/2/1970"
    bool hour12 = true;        // "1:02:03 PM" rather than "13:02:03"
    String am = u"AM", pm = u"PM";

    String months[12], monthsShort[12];  // as the locale writes them after a day (its own case)
    String monthsAlone[12], monthsAloneShort[12];  // standing alone (the same in most languages)
    String days[7], daysShort[7];        // Sunday first
    int firstWeekday = 1;                // 1 Sunday .. 7 Saturday

    String trueWord = u"True", falseWord = u"False";  // VARIANT_LOCALBOOL's words

    String currency = u"$";
    bool currencyFirst = true;   // "$5" rather than "5 €"
    bool currencySpaced = false;
    String moneyDecimal = u".", moneyThousands = u",";
    std::vector<int> moneyGrouping{3};
    int moneyDigits = 2;
    bool negativeMoneyInParentheses = false;
};

// The data of an LCID; never fails (a locale the system lacks reads as en-US). The reference stays
// valid for the life of the process.
const LocaleData& localeData(LCID lcid);

// en-US, the C locale's and the invariant locale's data.
const LocaleData& invariantLocale();

// The glibc locale name ("de_DE") for an LCID, or nullptr when the LCID names none that the table
// knows (the sort and reserved bits are ignored; a bare language takes its main country).
const char* localeNameOf(LCID lcid) noexcept;

// Upper case for comparing words without regard to case.
String foldCase(StringView text);

}  // namespace rt::detail
