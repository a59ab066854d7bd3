/*
 * Pins down how text turns into numbers, booleans and dates, and how numbers and dates turn into
 * text. Each test passes runConversions a table whose rows give a label, a source variant, a
 * target type and either the expected variant or the expected error, with conversion flags where
 * they matter. Dates are day counts as doubles: 0 is 30 December 1899 and the fraction is the time
 * of day. The helper at() builds such values from a day and a clock time.
 */
#include <ctime>

#include "conversion_table.hpp"

namespace {

using namespace rt::test;
using rt::Variant;

// For text, the two codes separate a readable number that does not fit the target (overflow) from
// text that has no accepted form (mismatch): "2147483648" into I4 is the first, "12abc" the
// second.
constexpr HRESULT kOverflow = DISP_E_OVERFLOW;
constexpr HRESULT kMismatch = DISP_E_TYPEMISMATCH;

// Integer targets round half to even first and check the range afterwards: -0.4 becomes 0 and fits
// UI1, while -0.6 becomes -1 and overflows. Digits are not squeezed through a double on the way,
// since 2.50000000000000000001 would then be exactly 2.5 and round to 2 instead of 3. In the same
// way 1e-400 rounds to 0, but 1e400 overflows.
TEST(TextToNumber, InvariantNumberForms) {
    // Hex digits fill the target's bits rather than give a signed value: &HFFFF is -1 in I2 and
    // 65535 in UI2, and &H10000 needs a 17th bit, so I2 overflows. R8 has no such width, so
    // &HFFFFFFFF is taken as a 32-bit Long, -1. Octal 17 is 1 * 8 + 7 = 15, with or without the O.
    // Commas may group digits only before the point.
    runConversions({
        ok("plain", str(u"42"), VT_I4, i4(42)),
        ok("blanks around", str(u" \t42  "), VT_I4, i4(42)),
        ok("plus sign", str(u"+5"), VT_I2, i2(5)),
        ok("minus sign", str(u"-5"), VT_I2, i2(-5)),
        ok("thousands grouping", str(u"1,234,567"), VT_I4, i4(1234567)),
        ok("fraction rounds half to even", str(u"2.5"), VT_I4, i4(2)),
        ok("fraction rounds half to even up", str(u"3.5"), VT_I4, i4(4)),
        ok("just above a half", str(u"2.50000000000000000001"), VT_I4, i4(3)),
        ok("exponent", str(u"1.5E+1"), VT_I4, i4(15)),
        ok("negative exponent", str(u"25e-1"), VT_I4, i4(2)),
        ok("leading point", str(u".5"), VT_R8, r8(0.5)),
        ok("trailing point", str(u"7."), VT_R8, r8(7)),
        ok("I4 max", str(u"2147483647"), VT_I4, i4(INT32_MAX)),
        fails("I4 one past max", str(u"2147483648"), VT_I4, kOverflow),
        ok("I4 min", str(u"-2147483648"), VT_I4, i4(INT32_MIN)),
        fails("I4 one past min", str(u"-2147483649"), VT_I4, kOverflow),
        ok("I8 min", str(u"-9223372036854775808"), VT_I8, i8(INT64_MIN)),
        fails("UI8 one past max", str(u"18446744073709551616"), VT_UI8, kOverflow),
        ok("-0.4 into unsigned", str(u"-0.4"), VT_UI1, ui1(0)),
        fails("-0.6 into unsigned", str(u"-0.6"), VT_UI1, kOverflow),
        fails("huge exponent", str(u"1e400"), VT_I4, kOverflow),
        fails("41 digits", str(u"99999999999999999999999999999999999999999"), VT_I8, kOverflow),
        ok("tiny is zero", str(u"1e-400"), VT_I4, i4(0)),
        ok("hex", str(u"&HFF"), VT_I4, i4(255)),
        ok("hex lower case", str(u"&hff"), VT_I2, i2(255)),
        ok("hex is the bit pattern of I2", str(u"&HFFFF"), VT_I2, i2(-1)),
        ok("hex fills UI2", str(u"&HFFFF"), VT_UI2, ui2(65535)),
        fails("hex wider than I2", str(u"&H10000"), VT_I2, kOverflow),
        ok("hex is the bit pattern of I4", str(u"&HFFFFFFFF"), VT_I4, i4(-1)),
        ok("hex 64 bits", str(u"&HFFFFFFFFFFFFFFFF"), VT_I8, i8(-1)),
        fails("hex past 64 bits", str(u"&H1FFFFFFFFFFFFFFFF"), VT_I8, kOverflow),
        ok("hex to R8 reads 32 bits as a Long", str(u"&HFFFFFFFF"), VT_R8, r8(-1)),
        ok("octal", str(u"&O17"), VT_I4, i4(15)),
        ok("bare ampersand is octal", str(u"&17"), VT_I4, i4(15)),
        fails("octal digit 8", str(u"&O18"), VT_I4, kMismatch),
        fails("no hex digits", str(u"&H"), VT_I4, kMismatch),
        fails("empty", str(u""), VT_I4, kMismatch),
        fails("only blanks", str(u"   "), VT_I4, kMismatch),
        fails("letters", str(u"abc"), VT_I4, kMismatch),
        fails("inner blank", str(u"1 2"), VT_I4, kMismatch),
        fails("trailing letters", str(u"12abc"), VT_I4, kMismatch),
        fails("exponent without digits", str(u"1e"), VT_R8, kMismatch),
        fails("lone point", str(u"."), VT_R8, kMismatch),
        fails("lone sign", str(u"-"), VT_R8, kMismatch),
        fails("C hex", str(u"0x10"), VT_I4, kMismatch),
        fails("two signs", str(u"+-1"), VT_I4, kMismatch),
        fails("grouping after the point", str(u"1.2,3"), VT_R8, kMismatch),
        fails("NaN", str(u"NaN"), VT_R8, kMismatch),
    });
}

// Each target is rounded once, straight from the text. Going to R4 by way of R8 would round twice
// and can land on a neighbouring float.
TEST(TextToNumber, FloatingTargetsAreCorrectlyRounded) {
    // The limits are tested from both sides: 1.7976931348623157e308 is the largest finite R8, and
    // 1e309 must be an error, not infinity. 5e-324 is the smallest subnormal and must not collapse
    // to zero. R4 ends near 3.4028e38, so 3.5e38 overflows there.
    runConversions({
        ok("0.1", str(u"0.1"), VT_R8, r8(0.1)),
        ok("negative with exponent", str(u" -2.5e-3 "), VT_R8, r8(-0.0025)),
        ok("grouped", str(u"1,234.5"), VT_R8, r8(1234.5)),
        ok("30 digits", str(u"123456789012345678901234567890"), VT_R8, r8(1.2345678901234568e29)),
        ok("near R8 max", str(u"1.7976931348623157e308"), VT_R8, r8(1.7976931348623157e308)),
        fails("past R8 max", str(u"1e309"), VT_R8, kOverflow),
        ok("subnormal", str(u"5e-324"), VT_R8, r8(5e-324)),
        ok("R4 from text directly", str(u"0.1"), VT_R4, r4(0.1f)),
        fails("past R4 max", str(u"3.5e38"), VT_R4, kOverflow),
    });
}

// R8 is written with at most 15 significant digits and R4 with 7, trailing zeros dropped: 0.1 +
// 0.2 is 0.30000000000000004 and shows as 0.3. A number with more whole digits than that switches
// to an exponent, so 123456789012345 stays positional and 1e15, with 16 digits, becomes 1E+15; for
// R4 the switch shows at 1E+07. On the small side 0.0001 is still positional and 0.00001 is 1E-05.
TEST(NumberToText, PlatformForms) {
    // Without a flag a boolean is written as the number it stores, and VARIANT_TRUE is -1; the two
    // BOOL flags ask for the word instead.
    runConversions({
        ok("I4 min", i4(INT32_MIN), VT_BSTR, str(u"-2147483648")),
        ok("UI8 max", ui8(UINT64_MAX), VT_BSTR, str(u"18446744073709551615")),
        ok("I1", i1(-5), VT_BSTR, str(u"-5")),
        ok("R8 sum shown with 15 digits", r8(0.1 + 0.2), VT_BSTR, str(u"0.3")),
        ok("R8 third", r8(1.0 / 3), VT_BSTR, str(u"0.333333333333333")),
        ok("R8 15 digits positional", r8(123456789012345.0), VT_BSTR, str(u"123456789012345")),
        ok("R8 16 digits use an exponent", r8(1234567890123456.0), VT_BSTR, str(u"1.23456789012346E+15")),
        ok("R8 1E+15", r8(1e15), VT_BSTR, str(u"1E+15")),
        ok("R8 0.0001", r8(0.0001), VT_BSTR, str(u"0.0001")),
        ok("R8 0.00001", r8(0.00001), VT_BSTR, str(u"1E-05")),
        ok("R8 negative", r8(-1.5), VT_BSTR, str(u"-1.5")),
        ok("R8 negative zero", r8(-0.0), VT_BSTR, str(u"0")),
        ok("R8 whole", r8(100), VT_BSTR, str(u"100")),
        ok("R4 0.1", r4(0.1f), VT_BSTR, str(u"0.1")),
        ok("R4 third", r4(1.0f / 3), VT_BSTR, str(u"0.3333333")),
        ok("R4 seven digits", r4(1234567.0f), VT_BSTR, str(u"1234567")),
        ok("R4 1E+07", r4(1e7f), VT_BSTR, str(u"1E+07")),
        ok("BOOL True as number", boolean(true), VT_BSTR, str(u"-1")),
        ok("BOOL False as number", boolean(false), VT_BSTR, str(u"0")),
        ok("BOOL True as word", boolean(true), VT_BSTR, str(u"True"), VARIANT_ALPHABOOL),
        ok("BOOL False as word", boolean(false), VT_BSTR, str(u"False"), VARIANT_ALPHABOOL),
        ok("BOOL local word", boolean(true), VT_BSTR, str(u"True"), VARIANT_LOCALBOOL),
    });
}

// The words match in any case and with blanks around them, but only as a whole, so "Truest" fails.
// Other text is read as a number and tested against zero without rounding or a range check: 0.5 is
// True although it would round to 0, and 1e999 is True although no R8 can hold it.
TEST(TextToBool, WordsAndNumbers) {
    runConversions({
        ok("True", str(u"True"), VT_BOOL, boolean(true)),
        ok("upper case", str(u"TRUE"), VT_BOOL, boolean(true)),
        ok("False with blanks", str(u" false "), VT_BOOL, boolean(false)),
        ok("zero", str(u"0"), VT_BOOL, boolean(false)),
        ok("zero with fraction", str(u"0.000"), VT_BOOL, boolean(false)),
        ok("minus one", str(u"-1"), VT_BOOL, boolean(true)),
        ok("fraction", str(u"0.5"), VT_BOOL, boolean(true)),
        ok("huge", str(u"1e999"), VT_BOOL, boolean(true)),
        ok("hex zero", str(u"&H0"), VT_BOOL, boolean(false)),
        fails("yes", str(u"yes"), VT_BOOL, kMismatch),
        fails("empty", str(u""), VT_BOOL, kMismatch),
        fails("Truest", str(u"Truest"), VT_BOOL, kMismatch),
    });
}

// Gives the day count with the time as its fraction: at(0, 12, 30, 0) is 45000 / 86400, about
// 0.5208. It holds for days from 0 up only. Before day 0 the fraction is subtracted, so 6 AM on
// day -1 is -1.25, whereas at(-1, 6, 0, 0) would give -0.75.
double at(int days, int h, int m, int s) { return days + (h * 3600.0 + m * 60.0 + s) / 86400.0; }

// A part that is zero is left out: day 0 shows only the time and a whole day only the date. Day 0
// at midnight has neither, so the time is written.
TEST(DateText, DateToText) {
    // The time is rounded to whole seconds before the day is settled: 45000.9999999 lies about
    // 0.009 s before midnight and so prints as day 45001 without a time.
    runConversions({
        ok("day 0 midnight", date(0), VT_BSTR, str(u"12:00:00 AM")),
        ok("day 0 time only", date(0.75), VT_BSTR, str(u"6:00:00 PM")),
        ok("day 1 date only", date(1), VT_BSTR, str(u"12/31/1899")),
        ok("1/1/1900", date(2), VT_BSTR, str(u"1/1/1900")),
        ok("noon", date(36526.5), VT_BSTR, str(u"1/1/2000 12:00:00 PM")),
        ok("one second past noon", date(at(36526, 12, 0, 1)), VT_BSTR, str(u"1/1/2000 12:00:01 PM")),
        ok("before noon", date(at(36526, 11, 59, 59)), VT_BSTR, str(u"1/1/2000 11:59:59 AM")),
        ok("leap day", date(36585), VT_BSTR, str(u"2/29/2000")),
        ok("before the epoch, time counts forward", date(-1.25), VT_BSTR, str(u"12/29/1899 6:00:00 AM")),
        ok("rounds to the next day", date(45000.9999999), VT_BSTR, str(u"3/16/2023")),
        ok("first date", date(-657434), VT_BSTR, str(u"1/1/100")),
        ok("last second", date(at(2958465, 23, 59, 59)), VT_BSTR, str(u"12/31/9999 11:59:59 PM")),
        fails("before the first date", date(-657435), VT_BSTR, kOverflow),
        fails("after the last date", date(2958466), VT_BSTR, kOverflow),
    });
}

// Two-digit years split between 29 and 30: 29 is 2029 (day 47119) and 30 is 1930 (day 10959). A
// year of three digits is taken as written, so 100 is the first year of the calendar.
TEST(DateText, TextToDate) {
    // Numbers are read as month, day, year, unless the first is past 12 and the second can be the
    // month: 13/1/2000 is 13 January, 36526 + 12 = 36538, while 13/13/2000 has no month left. Text
    // without a date falls on day 0, and text without a time means midnight. PM does not add 12 to
    // an hour already past 12, so 13:00 PM stays 13:00. A bare number such as "45000" is refused
    // as text, though numeric variants do convert to dates.
    runConversions({
        ok("M/D/YYYY", str(u"1/1/2000"), VT_DATE, date(36526)),
        ok("padded", str(u"01/05/2020"), VT_DATE, date(43835)),
        ok("dashes", str(u"1-5-2020"), VT_DATE, date(43835)),
        ok("ISO", str(u"2020-01-05"), VT_DATE, date(43835)),
        ok("two-digit year 00", str(u"1/1/00"), VT_DATE, date(36526)),
        ok("two-digit year 29", str(u"1/1/29"), VT_DATE, date(47119)),
        ok("two-digit year 30", str(u"1/1/30"), VT_DATE, date(10959)),
        ok("month name", str(u"Jan 5, 2020"), VT_DATE, date(43835)),
        ok("day month year", str(u"5 January 2020"), VT_DATE, date(43835)),
        ok("day-mon-year", str(u"5-Jan-2020"), VT_DATE, date(43835)),
        ok("leap day", str(u"2/29/2000"), VT_DATE, date(36585)),
        ok("first date", str(u"1/1/100"), VT_DATE, date(-657434)),
        ok("epoch", str(u"12/30/1899"), VT_DATE, date(0)),
        ok("date and time", str(u"1/1/2000 6:30:15 PM"), VT_DATE, date(at(36526, 18, 30, 15))),
        ok("24-hour time", str(u"18:30:15"), VT_DATE, date(at(0, 18, 30, 15))),
        ok("midnight AM", str(u"12:00 AM"), VT_DATE, date(0)),
        ok("half past noon", str(u"12:30 PM"), VT_DATE, date(at(0, 12, 30, 0))),
        ok("hour and meridiem", str(u"3 PM"), VT_DATE, date(at(0, 15, 0, 0))),
        ok("time before date", str(u"6:00 AM 1/1/2000"), VT_DATE, date(at(36526, 6, 0, 0))),
        ok("last second", str(u"12/31/9999 11:59:59 PM"), VT_DATE, date(at(2958465, 23, 59, 59))),
        ok("before the epoch", str(u"12/29/1899 6:00 AM"), VT_DATE, date(-1.25)),
        fails("29 Feb of a common year", str(u"2/29/2001"), VT_DATE, kMismatch),
        ok("month 13 is the day", str(u"13/1/2000"), VT_DATE, date(36538)),
        fails("month 13 and day 13", str(u"13/13/2000"), VT_DATE, kMismatch),
        fails("day 32", str(u"1/32/2000"), VT_DATE, kMismatch),
        fails("hour 25", str(u"1/1/2000 25:00"), VT_DATE, kMismatch),
        ok("13 PM keeps its hour", str(u"13:00 PM"), VT_DATE, date(at(0, 13, 0, 0))),
        ok("00 AM is midnight", str(u"00:00 AM"), VT_DATE, date(0)),
        fails("year 10000", str(u"1/1/10000"), VT_DATE, kMismatch),
        fails("year 99 written with three digits", str(u"1/1/099"), VT_DATE, kMismatch),
        fails("a number", str(u"45000"), VT_DATE, kMismatch),
        fails("words", str(u"hello"), VT_DATE, kMismatch),
        fails("empty", str(u""), VT_DATE, kMismatch),
        fails("two dates", str(u"1/1/2000 1/2/2000"), VT_DATE, kMismatch),
    });
}

// The forms of the reference's parser that a date's text may take: blanks, periods or dashes
// between the numbers, a month name between slashes, a day and month swapped when the month
// would be past 12, a date without a year, a two-digit year after a month name or in three numbers.
TEST(DateText, TheParsersOtherForms) {
    // A date without a year takes the current one, so the expected value has to follow the local
    // clock instead of being a constant.
    const int year = [] {
        std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        return local.tm_year + 1900;
    }();
    Variant thisYear = str(rt::fromUtf8("1/2/" + std::to_string(year)).c_str());
    Variant jan2;
    // The expected value comes from the full M/D/YYYY form, which TextToDate checks against fixed
    // day counts. Stopping here on failure keeps an empty jan2 out of the table.
    ASSERT_EQ(VariantChangeType(&jan2, &thisYear, 0, VT_DATE), S_OK);
    // "1.5.2" is 5 January 2002, day 37261. In "Jan 35" the 35 cannot be a day, so it is the year
    // 1935 and the day defaults to the 1st, giving 12785. Text is refused when its parts do not
    // fill a date: a month name with no number, a second month name or a fourth number.
    runConversions({
        ok("periods and a one-digit year", str(u"1.5.2"), VT_DATE, date(37261)),
        ok("blanks", str(u"1 2 1970"), VT_DATE, date(25570)),
        ok("a day past 12 first", str(u"13-1-1970"), VT_DATE, date(25581)),
        ok("a month name between slashes", str(u"2/Jan/1970"), VT_DATE, date(25570)),
        ok("no year", str(u"Jan 2"), VT_DATE, jan2),
        ok("a number past 31 after a month name is the year", str(u"Jan 35"), VT_DATE, date(12785)),
        ok("two-digit year of three numbers", str(u"1 2 30"), VT_DATE, date(10959 + 1)),
        ok("day names are skipped", str(u"Friday, January 2, 1970"), VT_DATE, date(25570)),
        ok("Sept", str(u"2 Sept 1970"), VT_DATE, date(25813)),
        fails("a month name alone", str(u"January"), VT_DATE, kMismatch),
        fails("two month names", str(u"Jan Feb 2 1970"), VT_DATE, kMismatch),
        fails("four numbers", str(u"1 2 3 4"), VT_DATE, kMismatch),
    });
}

// The number itself is the day count. The lower limit applies to the whole value, so -657434
// passes and -657434.5 does not; at the top everything below 2958466 passes, which keeps the last
// day's time of day.
TEST(DateText, NumbersToDateStayInTheCalendar) {
    // The CY row holds a raw count of ten-thousandths, so 15000 is 1.5, noon on day 1. NaN lies in
    // no range and is reported as overflow, not as a mismatch.
    runConversions({
        ok("first date", r8(-657434), VT_DATE, date(-657434)),
        fails("before the first date", r8(-657434.5), VT_DATE, kOverflow),
        ok("last instant", r8(2958465.99999), VT_DATE, date(2958465.99999)),
        fails("after the last date", r8(2958466), VT_DATE, kOverflow),
        fails("NaN", r8(std::nan("")), VT_DATE, kOverflow),
        ok("I4", i4(2), VT_DATE, date(2)),
        ok("CY", cy(15000), VT_DATE, date(1.5)),
        fails("I4 too large", i4(3000000), VT_DATE, kOverflow),
    });
}

}  // namespace
