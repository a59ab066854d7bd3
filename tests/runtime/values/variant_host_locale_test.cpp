// LOCALE_USER_DEFAULT (what VariantChangeType uses) and LOCALE_SYSTEM_DEFAULT are the locale the
// host process set, category by category; a program that sets none (the C locale) reads and
// writes as en-US. The locales come from Debian's locales-all.
#include <clocale>
#include <gtest/gtest.h>
#include <string>

#include "autort/variant.hpp"

namespace {

// A VT_DATE counts days from 1899-12-30, which puts 1970-01-01 at 25569; the fraction is the time
// of day, so .5 is noon.
constexpr double kJan2Noon = 25570.5;  // 1970-01-02 12:00

rt::String text(const VARIANT& v, LCID lcid = LOCALE_USER_DEFAULT) {
    rt::Variant out;
    // EXPECT rather than ASSERT, because ASSERT returns without a value and this function has to
    // return a string.
    EXPECT_EQ(VariantChangeTypeEx(&out, &v, lcid, 0, VT_BSTR), S_OK);
    return rt::fromBstr(out.bstrVal);
}

rt::Variant ofDate(double d) {
    rt::Variant v;
    v.vt = VT_DATE;
    v.date = d;
    return v;
}

class HostLocale : public ::testing::Test {
protected:
    // setlocale changes the whole process, so a locale left behind would leak into whichever test
    // runs next.
    void TearDown() override { std::setlocale(LC_ALL, "C"); }
    void use(int category, const char* name) {
        ASSERT_NE(std::setlocale(category, name), nullptr) << name << " (package locales-all) is needed";
    }
};

TEST_F(HostLocale, TheCLocaleReadsAndWritesAsEnUs) {
    EXPECT_EQ(text(rt::Variant(1.5)), u"1.5");
    EXPECT_EQ(text(ofDate(kJan2Noon)), u"1/2/1970 12:00:00 PM");
    // The comma is the en-US grouping separator, so it is skipped and leaves the digits 15.
    EXPECT_EQ(rt::Variant(u"1,5").toDouble(), 15);
}

TEST_F(HostLocale, TheUserDefaultIsTheProcessLocale) {
    use(LC_ALL, "de_DE.UTF-8");
    EXPECT_EQ(text(rt::Variant(1.5)), u"1,5");
    EXPECT_EQ(rt::Variant(1.5).toString(), u"1,5");
    EXPECT_EQ(text(rt::Variant(1.5), LOCALE_SYSTEM_DEFAULT), u"1,5");
    EXPECT_EQ(text(ofDate(kJan2Noon)), u"02.01.1970 12:00:00");
    EXPECT_EQ(rt::Variant(u"1,5").toDouble(), 1.5);
    EXPECT_EQ(text(rt::Variant(1.5), 0x0409), u"1.5") << "an LCID given is that locale, whatever the host's";
}

TEST_F(HostLocale, EachCategoryCountsForItsOwnValues) {
    use(LC_NUMERIC, "fr_FR.UTF-8");
    use(LC_TIME, "en_GB.UTF-8");
    EXPECT_EQ(text(rt::Variant(0.25)), u"0,25");
    EXPECT_EQ(text(ofDate(kJan2Noon)), u"02/01/1970 12:00:00");
    // Changing the category back takes effect on the next conversion, so separators remembered
    // from the earlier fr_FR call must not be reused.
    use(LC_NUMERIC, "C");
    EXPECT_EQ(text(rt::Variant(0.25)), u"0.25");
}

TEST_F(HostLocale, ALocaleOfAnotherCodesetReadsItsUtf8Data) {
    use(LC_NUMERIC, "de_DE");  // ISO-8859-1
    EXPECT_EQ(text(rt::Variant(1.5)), u"1,5");
}

}  // namespace
