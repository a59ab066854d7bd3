// VarFormat's format strings: the named formats, number sections and placeholders, date and time
// parts, text placeholders; in the user's locale (here en-US, and de-DE for the separators).
#include <gtest/gtest.h>

#include <clocale>

#include "autort/vardate.h"
#include "autort/variant.hpp"

namespace {

using rt::Variant;

// Tags the number as a date by hand, because a Variant built from a double is formatted as a plain
// number elsewhere in these tests.
Variant dateValue(double d) {
    Variant v;
    v.vt = VT_DATE;
    v.date = d;
    return v;
}

// 1970-01-02 13:02:03, a Friday.
const double kJan2 = 25570 + (13 * 3600 + 2 * 60 + 3) / 86400.0;

// Formats one value and returns the text, releasing the BSTR itself. firstDay 1 counts weeks from
// Sunday and 2 from Monday. The check is an EXPECT because a gtest ASSERT cannot be used in a
// function that returns a value; the format string is printed on failure since many cases share
// this line.
rt::String format(Variant v, const char16_t* f, int firstDay = 1, int firstWeek = 1) {
    BSTR out = nullptr;
    const HRESULT hr = VarFormat(&v, const_cast<LPOLESTR>(f), firstDay, firstWeek, 0, &out);
    EXPECT_EQ(hr, S_OK) << rt::toUtf8(f);
    rt::String s = rt::fromBstr(out);
    SysFreeString(out);
    return s;
}

// The C locale belongs to the whole process, so TearDown puts "C" back even when a test has
// switched it again. The ASSERT in SetUp keeps the test body from running when the locale is not
// installed.
class VarFormatTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(std::setlocale(LC_ALL, "en_US.UTF-8"), nullptr) << "locales-all"; }
    void TearDown() override { std::setlocale(LC_ALL, "C"); }
};

// Names match in any case, as on/off shows, and the two-word formats take any nonzero number as
// the first word, so 3 is True and On. Percent multiplies by 100 before it rounds: 0.256 gives
// 25.60%. An empty format writes the value in its general form.
TEST_F(VarFormatTest, NamedFormats) {
    struct Case {
        Variant value;
        const char16_t *format, *want;
    } cases[] = {
        {Variant(1234.5), u"General Number", u"1234.5"},
        {Variant(1234.5), u"Currency", u"$1,234.50"},
        {Variant(1234.5), u"Fixed", u"1234.50"},
        {Variant(1234.5), u"Standard", u"1,234.50"},
        {Variant(0.256), u"Percent", u"25.60%"},
        {Variant(1234.5), u"Scientific", u"1.23E+03"},
        {Variant(int32_t(0)), u"Yes/No", u"No"},
        {Variant(int32_t(3)), u"True/False", u"True"},
        {Variant(int32_t(3)), u"on/off", u"On"},
        {dateValue(kJan2), u"General Date", u"1/2/1970 1:02:03 PM"},
        {dateValue(kJan2), u"Long Date", u"Friday, January 2, 1970"},
        {dateValue(kJan2), u"Medium Date", u"02-Jan-70"},
        {dateValue(kJan2), u"Short Date", u"1/2/1970"},
        {dateValue(kJan2), u"Long Time", u"1:02:03 PM"},
        {dateValue(kJan2), u"Medium Time", u"01:02 PM"},
        {dateValue(kJan2), u"Short Time", u"13:02"},
        {Variant(2.5), u"", u"2.5"},
    };
    for (Case& c : cases) EXPECT_EQ(format(c.value, c.format), c.want) << rt::toUtf8(c.format);
}

// A 0 prints a digit or a zero, a # prints nothing where there is no digit. Sections run positive,
// negative, zero, Null, and a negative section replaces the minus sign with its own marks.
// Rounding can move the exponent: 99999 is 9.9999E+4, which at one decimal becomes 1.0E+5. E-0
// shows a sign just for negative exponents. -0.001 rounds to zero and loses its minus.
TEST_F(VarFormatTest, NumberPlaceholdersAndSections) {
    struct Case {
        Variant value;
        const char16_t *format, *want;
    } cases[] = {
        {Variant(5.0), u"000", u"005"},
        {Variant(1234.567), u"#,##0.00", u"1,234.57"},
        {Variant(0.5), u"#.##", u".5"},
        {Variant(0.5), u"0.00", u"0.50"},
        {Variant(2.5), u"0", u"3"},  // halves away from zero
        {Variant(-2.5), u"0", u"-3"},
        {Variant(-1234.5), u"#,##0.00;(#,##0.00)", u"(1,234.50)"},
        {Variant(0.0), u"0.00;(0.00);\"zero\"", u"zero"},
        {Variant(0.125), u"0.0%", u"12.5%"},
        {Variant(1234567.0), u"#,##0,", u"1,235"},  // a comma before the end divides by 1000
        {Variant(12345.0), u"0.00E+00", u"1.23E+04"},
        {Variant(0.00012), u"0.0E-0", u"1.2E-4"},
        {Variant(99999.0), u"0.0E+0", u"1.0E+5"},
        {Variant(5.0), u"\"$\"0", u"$5"},
        {Variant(5.0), u"\\#0", u"#5"},
        {Variant(u"42"), u"000", u"042"},
        {Variant(-0.001), u"0.00", u"0.00"},
    };
    for (Case& c : cases) EXPECT_EQ(format(c.value, c.format), c.want) << rt::toUtf8(c.format);
    // A Null has no number to place, so the fourth section supplies the whole text.
    Variant null = Variant::null();
    EXPECT_EQ(format(null, u"0;-0;zero;nothing"), u"nothing");
}

// The letter m depends on its neighbours: month in yyyy-mm-dd, minutes after an h, while nn is
// minutes by itself. An AM/PM or a/p mark turns h to the 12-hour clock, so 13 becomes 1. Friday is
// day 6 when the week starts on Sunday.
TEST_F(VarFormatTest, DateAndTimeParts) {
    struct Case {
        const char16_t *format, *want;
    } cases[] = {
        {u"yyyy-mm-dd", u"1970-01-02"},   {u"d/m/yy", u"2/1/70"},           {u"dddd, mmmm d", u"Friday, January 2"},
        {u"ddd mmm", u"Fri Jan"},         {u"hh:nn:ss", u"13:02:03"},       {u"h:mm AM/PM", u"1:02 PM"},
        {u"h a/p", u"1 p"},               {u"w", u"6"},                     {u"ww", u"1"},
        {u"q", u"1"},                     {u"y", u"2"},                     {u"ddddd", u"1/2/1970"},
        {u"ttttt", u"1:02:03 PM"},        {u"\"at\" h", u"at 13"},          {u"c", u"1/2/1970 1:02:03 PM"},
    };
    for (const Case& c : cases) EXPECT_EQ(format(dateValue(kJan2), c.format), c.want) << rt::toUtf8(c.format);
    EXPECT_EQ(format(dateValue(kJan2), u"w", 2), u"5") << "counted from Monday";
    EXPECT_EQ(format(Variant(u"1/2/1970"), u"yyyy"), u"1970") << "text that reads as a date";
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr);
    EXPECT_EQ(format(dateValue(kJan2), u"dd/mm/yyyy"), u"02.01.1970") << "/ is the locale's date separator";
    // The format keeps the comma and point as placeholders in every locale; just the output takes
    // the German separators.
    EXPECT_EQ(format(Variant(1234.5), u"#,##0.00"), u"1.234,50");
}

// An @ with no character prints a blank and an & prints nothing. Text fills the places from the
// right, so abc in five gets its blanks in front, and a leading ! fills from the left instead. In
// @@@-@@@@ the dash is a literal between the third and fourth characters.
TEST_F(VarFormatTest, TextPlaceholders) {
    struct Case {
        const char16_t *value, *format, *want;
    } cases[] = {
        {u"abc", u"@@@@@", u"  abc"}, {u"abc", u"!@@@@@", u"abc  "}, {u"abc", u"&&&&&", u"abc"},
        {u"abc", u">", u"ABC"},       {u"ABC", u"<", u"abc"},       {u"5551234", u"@@@-@@@@", u"555-1234"},
    };
    for (const Case& c : cases) EXPECT_EQ(format(Variant(c.value), c.format), c.want) << rt::toUtf8(c.format);
    BSTR out = nullptr;
    Variant v(1.0);
    EXPECT_EQ(VarFormat(&v, nullptr, 8, 1, 0, &out), E_INVALIDARG) << "no such first day";
    // Text that spells a number beyond a double is no number: the format writes it as text, not
    // as millions of digits.
    EXPECT_NE(format(Variant(u"66D666666666666"), u"0.").find(u"66D666666666666"), rt::String::npos);
    // The largest double is about 1.8e308: 1e309 is past it and stays text, while 1.5e308 is still
    // a number, with an exponent wider than the two digits asked for. Too small is no such case:
    // 1e-400 reads as zero.
    EXPECT_NE(format(Variant(u"1e309"), u"0").find(u"1e309"), rt::String::npos);
    EXPECT_EQ(format(Variant(u"1.5e308"), u"0.0E+00"), u"1.5E+308");
    EXPECT_EQ(format(Variant(u"1e-400"), u"0.00"), u"0.00");
    EXPECT_EQ(VarFormat(nullptr, nullptr, 1, 1, 0, &out), E_INVALIDARG);
}

}  // namespace
