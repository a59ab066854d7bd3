// Dates as their parts (SYSTEMTIME, UDATE, MS-DOS) with the reference's day rules, and the text
// forms of VarFormatNumber, VarFormatCurrency, VarFormatPercent, VarFormatDateTime, VarMonthName
// and VarWeekdayName in the user's locale.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>

#include "autort/vardate.h"
#include "autort/variant.hpp"

namespace {

using rt::Variant;

// Fills the named parts and leaves the rest zero. wDayOfWeek therefore stays 0 even for a Friday
// such as 1970-01-02, which still converts, so the date comes from year, month and day alone.
SYSTEMTIME at(WORD y, WORD m, WORD d, WORD h = 0, WORD mi = 0, WORD s = 0, WORD ms = 0) {
    SYSTEMTIME st{};
    st.wYear = y;
    st.wMonth = m;
    st.wDay = d;
    st.wHour = h;
    st.wMinute = mi;
    st.wSecond = s;
    st.wMilliseconds = ms;
    return st;
}

// Days up to 31 may run past the month's end and roll over, so 2001-04-31 is 1 May, but 32 is
// refused. Before day 0 the whole part is negative while the fraction still counts forward from
// midnight: 06:00 on 1899-12-29 is day -1 with a quarter day, written -1.25.
TEST(DateParts, SystemTimesFollowTheDayRules) {
    struct Case {
        const char* name;
        SYSTEMTIME st;
        bool ok;
        double want;
    } cases[] = {
        {"1970-01-02", at(1970, 1, 2), true, 25570},
        {"noon", at(1900, 1, 1, 12), true, 2.5},
        {"milliseconds are ignored", at(1900, 1, 1, 12, 0, 0, 500), true, 2.5},
        {"day 0 is the last of the month before", at(2001, 2, 0), true, 36922},  // 2001-01-31
        {"29 February of a common year is 1 March", at(2001, 2, 29), true, 36951},
        {"day 31 of a 30-day month", at(2001, 4, 31), true, 37012},  // 2001-05-01
        {"day 32", at(2001, 1, 32), false, 0},
        {"month 13", at(2001, 13, 1), false, 0},
        {"month 0", at(2001, 0, 1), false, 0},
        {"hour 24", at(2001, 1, 1, 24), false, 0},
        {"before the first date", at(99, 12, 31), false, 0},
        {"before the epoch, the time counts forward", at(1899, 12, 29, 6), true, -1.25},
    };
    for (const Case& c : cases) {
        // The function takes a pointer to non-const, so each case converts a copy. It returns 1 or
        // 0, not an HRESULT.
        SYSTEMTIME st = c.st;
        double d = -1;
        EXPECT_EQ(SystemTimeToVariantTime(&st, &d), c.ok ? 1 : 0) << c.name;
        if (c.ok) {
            EXPECT_DOUBLE_EQ(d, c.want) << c.name;
        }
    }
    SYSTEMTIME back{};
    // 0.75 of a day is 18:00, and the extra 0.4 second must round away instead of showing up as
    // milliseconds.
    ASSERT_TRUE(VariantTimeToSystemTime(25570 + 0.75 + 0.4 / 86400, &back));
    EXPECT_EQ(back.wYear, 1970);
    EXPECT_EQ(back.wDay, 2);
    EXPECT_EQ(back.wDayOfWeek, 5) << "a Friday";
    EXPECT_EQ(back.wHour, 18);
    EXPECT_EQ(back.wSecond, 0) << "to the second";
    EXPECT_EQ(back.wMilliseconds, 0);
    EXPECT_FALSE(VariantTimeToSystemTime(3e6, &back));
}

// Unlike the SYSTEMTIME pair, the UDATE pair carries the 250 milliseconds both ways; near day
// 36891 a double still resolves less than a microsecond. 2000 is a leap year, so its last day is
// number 366.
TEST(DateParts, UdatesKeepMillisecondsAndTheDayOfTheYear) {
    UDATE u{};
    u.st = at(2000, 12, 31, 23, 59, 59, 250);
    DATE d = 0;
    ASSERT_EQ(VarDateFromUdate(&u, 0, &d), S_OK);
    UDATE back{};
    ASSERT_EQ(VarUdateFromDate(d, 0, &back), S_OK);
    EXPECT_EQ(back.st.wMilliseconds, 250);
    EXPECT_EQ(back.wDayOfYear, 366);
    EXPECT_EQ(back.st.wDayOfWeek, 0) << "a Sunday";
    u.st.wMonth = 13;
    EXPECT_EQ(VarDateFromUdate(&u, 0, &d), E_INVALIDARG);
    EXPECT_EQ(VarDateFromUdateEx(&u, 0x0409, 0, nullptr), E_INVALIDARG);
    // The earliest DATE is the start of year 100, day -657434, so this value lies before it.
    EXPECT_EQ(VarUdateFromDate(-700000, 0, &back), E_INVALIDARG);
}

TEST(DateParts, MsDosDatesAndTimes) {
    // The packed date holds years since 1980 from bit 9, the month from bit 5 and the day below.
    // The time holds hours from bit 11, minutes from bit 5 and seconds halved, so the 3 means 6
    // seconds and just even seconds survive a round trip.
    const USHORT date = USHORT(((2001 - 1980) << 9) | (2 << 5) | 3);  // 2001-02-03
    const USHORT time = USHORT((4 << 11) | (5 << 5) | 3);             // 04:05:06
    double d = 0;
    ASSERT_TRUE(DosDateTimeToVariantTime(date, time, &d));
    USHORT backDate = 0, backTime = 0;
    ASSERT_TRUE(VariantTimeToDosDateTime(d, &backDate, &backTime));
    EXPECT_EQ(backDate, date);
    EXPECT_EQ(backTime, time);
    // 21 years after 1980 is 2001. Here the day past the month's end is refused, where
    // SystemTimeToVariantTime rolled 29 February over to March.
    EXPECT_FALSE(DosDateTimeToVariantTime(USHORT((21 << 9) | (2 << 5) | 30), 0, &d)) << "30 February";
    EXPECT_FALSE(VariantTimeToDosDateTime(25570, &backDate, &backTime)) << "1970 is before MS-DOS dates";
}

// Calls any of the three formatters that share this signature. places -1 and -2 for the others ask
// for the locale's own setting; otherwise -1 means yes and 0 no, for a leading zero, parentheses
// around negatives and digit grouping in that order.
rt::String formatted(HRESULT (*f)(LPVARIANT, int, int, int, int, ULONG, BSTR*), Variant v, int places = -1,
                     int lead = -2, int parens = -2, int group = -2) {
    BSTR out = nullptr;
    EXPECT_EQ(f(&v, places, lead, parens, group, 0, &out), S_OK);
    rt::String s = rt::fromBstr(out);
    SysFreeString(out);
    return s;
}

// Tests pick their locale through use and may switch it several times in one body. The setting is
// process-wide, so TearDown returns to "C" for whatever test runs next.
class UserLocale : public ::testing::Test {
protected:
    void TearDown() override { std::setlocale(LC_ALL, "C"); }
    void use(const char* name) { ASSERT_NE(std::setlocale(LC_ALL, name), nullptr) << name << " (locales-all)"; }
};

TEST_F(UserLocale, NumbersCurrencyAndPercentages) {
    use("en_US.UTF-8");
    EXPECT_EQ(formatted(VarFormatNumber, Variant(1234567.891)), u"1,234,567.89");
    EXPECT_EQ(formatted(VarFormatNumber, Variant(2.5), 0), u"3") << "halves away from zero";
    EXPECT_EQ(formatted(VarFormatNumber, Variant(-2.5), 0), u"-3");
    EXPECT_EQ(formatted(VarFormatNumber, Variant(0.5), 2, 0), u".50") << "no leading zero";
    // One decimal, leading zero on, parentheses on, grouping off: the parentheses stand in for the
    // minus and the thousands separator is gone.
    EXPECT_EQ(formatted(VarFormatNumber, Variant(-1234.5), 1, -1, -1, 0), u"(1234.5)");
    EXPECT_EQ(formatted(VarFormatNumber, Variant(-0.001)), u"0.00") << "a negative that rounds to zero";
    EXPECT_EQ(formatted(VarFormatNumber, Variant(u"12.345")), u"12.35") << "text read in the locale";
    EXPECT_EQ(formatted(VarFormatCurrency, Variant(1234.5)), u"$1,234.50");
    EXPECT_EQ(formatted(VarFormatCurrency, Variant(-5.0)), u"-$5.00");
    EXPECT_EQ(formatted(VarFormatPercent, Variant(0.256)), u"25.60%");
    use("de_DE.UTF-8");
    EXPECT_EQ(formatted(VarFormatNumber, Variant(1234567.891)), u"1.234.567,89");
    EXPECT_EQ(formatted(VarFormatCurrency, Variant(1234.5)), u"1.234,50 €");
    use("fr_FR.UTF-8");
    // U+202F, the narrow no-break space, is the French group separator; an ordinary space here
    // would not match.
    EXPECT_EQ(formatted(VarFormatNumber, Variant(1234.5), 1), u"1\u202F234,5");
    BSTR out = nullptr;
    Variant none = Variant::null();
    // A Null value is a type that cannot be formatted, while a missing VARIANT is a bad argument,
    // so the two codes differ.
    EXPECT_EQ(VarFormatNumber(&none, -1, -2, -2, -2, 0, &out), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(VarFormatNumber(nullptr, -1, -2, -2, -2, 0, &out), E_INVALIDARG);
}

// Sets the VT_DATE tag by hand so that the double is read as a day count, then formats it and
// frees the BSTR after building the result.
rt::String dateFormatted(double d, int format) {
    Variant v;
    v.vt = VT_DATE;
    v.date = d;
    BSTR out = nullptr;
    EXPECT_EQ(VarFormatDateTime(&v, format, 0, &out), S_OK);
    rt::String s = rt::fromBstr(out);
    SysFreeString(out);
    return s;
}

TEST_F(UserLocale, NamedDateFormatsAndNames) {
    const double jan2 = 25570 + (13 * 3600 + 2 * 60 + 3) / 86400.0;
    use("en_US.UTF-8");
    EXPECT_EQ(dateFormatted(jan2, VAR_FORMAT_GENERAL_DATE), u"1/2/1970 1:02:03 PM");
    EXPECT_EQ(dateFormatted(jan2, VAR_FORMAT_LONG_DATE), u"Friday, January 2, 1970");
    EXPECT_EQ(dateFormatted(jan2, VAR_FORMAT_SHORT_DATE), u"1/2/1970");
    // 0.25 is 06:00 on day 0. The whole part is zero, but the short date must still print
    // 1899-12-30 instead of leaving the date out.
    EXPECT_EQ(dateFormatted(0.25, VAR_FORMAT_SHORT_DATE), u"12/30/1899") << "day 0 has a date too";
    EXPECT_EQ(dateFormatted(jan2, VAR_FORMAT_LONG_TIME), u"1:02:03 PM");
    EXPECT_EQ(dateFormatted(jan2, VAR_FORMAT_SHORT_TIME), u"13:02");
    use("fr_FR.UTF-8");
    EXPECT_EQ(dateFormatted(jan2, VAR_FORMAT_LONG_DATE), u"vendredi 2 janvier 1970");
    EXPECT_EQ(dateFormatted(jan2, VAR_FORMAT_LONG_TIME), u"13:02:03");

    // Takes a callable with the name function's other arguments already fixed, passes it the BSTR
    // to fill and frees that after the text is built.
    auto name = [](auto call) {
        BSTR b = nullptr;
        EXPECT_EQ(call(&b), S_OK);
        rt::String s = rt::fromBstr(b);
        SysFreeString(b);
        return s;
    };
    EXPECT_EQ(name([](BSTR* b) { return VarMonthName(1, 0, 0, b); }), u"janvier");
    // A first day of 0 means the locale's own, so weekday 1 is Monday here and Sunday once en-US
    // is set below.
    EXPECT_EQ(name([](BSTR* b) { return VarWeekdayName(1, 0, 0, 0, b); }), u"lundi") << "fr-FR weeks start on Monday";
    use("en_US.UTF-8");
    EXPECT_EQ(name([](BSTR* b) { return VarMonthName(12, 1, 0, b); }), u"Dec");
    EXPECT_EQ(name([](BSTR* b) { return VarWeekdayName(1, 0, 0, 0, b); }), u"Sunday");
    // With the first day given as 2, Monday, weekday 1 is Monday even in en-US; the second
    // argument asks for the short name.
    EXPECT_EQ(name([](BSTR* b) { return VarWeekdayName(1, 1, 2, 0, b); }), u"Mon");
    BSTR b = nullptr;
    // Months run from 1 to 12 and weekdays from 1 to 7, so both calls are one past the end.
    EXPECT_EQ(VarMonthName(13, 0, 0, &b), E_INVALIDARG);
    EXPECT_EQ(VarWeekdayName(8, 0, 0, 0, &b), E_INVALIDARG);
    EXPECT_EQ(VarFormatDateTime(nullptr, 0, 0, &b), E_INVALIDARG);
}

}  // namespace
