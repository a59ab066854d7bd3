// VariantChangeTypeEx honours its locale: an LCID names the system's locale data (glibc's, from
// Debian's locales-all) for the decimal and grouping separators, the date order and separators,
// month and day names, AM/PM, the currency symbol and the Boolean words.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "variant_values.hpp"

namespace {

using namespace rt::test;
using rt::Variant;

// The low ten bits of an LCID name the language and the next six the country: 0x0409 and 0x0809
// share the language 9 and differ in the country.
constexpr LCID kEnUs = 0x0409, kEnGb = 0x0809, kDeDe = 0x0407, kFrFr = 0x040C, kEsEs = 0x0C0A, kItIt = 0x0410,
               kJaJp = 0x0411;

// One call of VariantChangeTypeEx and its outcome. The field want counts only when hr is S_OK.
struct LocaleCase {
    const char* name;
    LCID lcid;
    Variant src;
    VARTYPE to;
    HRESULT hr;
    Variant want;
    USHORT flags = 0;
};

LocaleCase ok(const char* name, LCID lcid, Variant src, VARTYPE to, Variant want, USHORT flags = 0) {
    return LocaleCase{name, lcid, std::move(src), to, S_OK, std::move(want), flags};
}
// The expected value is left empty because run does not look at it when a failure is wanted.
LocaleCase fails(const char* name, LCID lcid, Variant src, VARTYPE to, HRESULT hr, USHORT flags = 0) {
    return LocaleCase{name, lcid, std::move(src), to, hr, Variant(), flags};
}

// Runs the rows in order and goes on after a mismatch, so one run reports all the rows that
// differ. The LCID is passed explicitly in each call, which keeps the results independent of the
// locale of the process.
void run(const std::vector<LocaleCase>& cases) {
    for (const LocaleCase& c : cases) {
        Variant dst;
        const HRESULT hr = VariantChangeTypeEx(&dst, &c.src, c.lcid, c.flags, c.to);
        EXPECT_EQ(hr, c.hr) << c.name << " (from " << describe(c.src) << ")";
        // Values are compared only when success was both wanted and returned; any disagreement
        // between the codes has been reported above. The comparison goes through describe, so a
        // failure prints both values in readable form.
        if (hr == S_OK && c.hr == S_OK) {
            EXPECT_EQ(describe(dst), describe(c.want)) << c.name;
        }
    }
}

// 1970-01-02, and 13:02:03 on it.
constexpr double kJan2 = 25570.0;
// 13:02:03 is 46923 seconds, about 0.54309 of a day, added to the whole day number.
const double kJan2Afternoon = kJan2 + (13 * 3600 + 2 * 60 + 3) / 86400.0;

TEST(LocaleConversions, NumbersAreWrittenWithTheLocalesDecimalSeparator) {
    // Only the decimal separator changes with the locale: 1234567 stays ungrouped in German,
    // although grouped text is accepted when read. The last rows cover how an LCID is resolved.
    // 0x0007 is German without a country and acts as de-DE, 0x00010407 is de-DE with a sort order
    // in the bits above the low sixteen, and an LCID that matches nothing falls back to en-US
    // instead of failing.
    run({
        ok("en-US", kEnUs, r8(0.5), VT_BSTR, str(u"0.5")),
        ok("es-ES", kEsEs, r8(0.5), VT_BSTR, str(u"0,5")),
        ok("de-DE", kDeDe, r8(1.5), VT_BSTR, str(u"1,5")),
        ok("de-DE with an exponent", kDeDe, r8(-0.0000125), VT_BSTR, str(u"-1,25E-05")),
        ok("fr-FR single", kFrFr, r4(2.75f), VT_BSTR, str(u"2,75")),
        ok("it-IT currency", kItIt, cy(12500), VT_BSTR, str(u"1,25")),
        ok("fr-FR decimal", kFrFr, dec(true, 1, 0, 125), VT_BSTR, str(u"-12,5")),
        ok("ja-JP", kJaJp, r8(0.5), VT_BSTR, str(u"0.5")),
        ok("no grouping in integers", kDeDe, i4(1234567), VT_BSTR, str(u"1234567")),
        ok("a bare language takes its main country", 0x0007, r8(1.5), VT_BSTR, str(u"1,5")),
        ok("the sort bits are ignored", 0x00010407, r8(1.5), VT_BSTR, str(u"1,5")),
        ok("the invariant locale", 0x007F, r8(1.5), VT_BSTR, str(u"1.5")),
        ok("an LCID that names no locale reads as en-US", 0x0FFF, r8(1.5), VT_BSTR, str(u"1.5")),
    });
}

TEST(LocaleConversions, TextIsReadWithTheLocalesSeparatorsAndCurrency) {
    // The same text changes value with the locale: "1,5" is 1.5 in German but 15 in en-US, where
    // the comma groups. Group lengths are not enforced, since "1.5" in German reads as 15 with a
    // single digit after the period. Parentheses negate, so "($5.25)" is -5.25, or -52500
    // ten-thousandths. A currency sign is accepted only if it belongs to the locale, and a number
    // read as VT_BOOL is False when it is zero.
    run({
        ok("de-DE decimal comma", kDeDe, str(u"1,5"), VT_R8, r8(1.5)),
        ok("de-DE grouping and decimal", kDeDe, str(u"1.000,5"), VT_R8, r8(1000.5)),
        ok("de-DE period groups", kDeDe, str(u"1.5"), VT_R8, r8(15)),
        ok("en-US comma groups", kEnUs, str(u"1,5"), VT_R8, r8(15)),
        ok("fr-FR narrow no-break space groups", kFrFr, str(u"1\u202F234,5"), VT_R8, r8(1234.5)),
        ok("fr-FR a typed space groups too", kFrFr, str(u"1 234,5"), VT_R8, r8(1234.5)),
        fails("en-US a space does not group", kEnUs, str(u"1 234"), VT_R8, DISP_E_TYPEMISMATCH),
        ok("es-ES", kEsEs, str(u"0,5"), VT_R8, r8(0.5)),
        ok("it-IT into an integer rounds half to even", kItIt, str(u"2,5"), VT_I4, i4(2)),
        ok("ja-JP", kJaJp, str(u"1,234.5"), VT_R8, r8(1234.5)),
        ok("en-US currency", kEnUs, str(u"$5"), VT_I4, i4(5)),
        ok("en-US currency in parentheses", kEnUs, str(u"($5.25)"), VT_CY, cy(-52500)),
        ok("a trailing minus", kEnUs, str(u"5-"), VT_I2, i2(-5)),
        ok("de-DE currency after the number", kDeDe, str(u"-5,50 €"), VT_R8, r8(-5.5)),
        ok("en-GB pounds", kEnGb, str(u"£2.50"), VT_DECIMAL, dec(false, 1, 0, 25)),
        fails("another locale's currency", kEnUs, str(u"5 €"), VT_R8, DISP_E_TYPEMISMATCH),
        ok("de-DE Boolean from a number", kDeDe, str(u"0,0"), VT_BOOL, boolean(false)),
    });
}

TEST(LocaleConversions, DatesAreWrittenInTheLocalesShortForm) {
    // A whole day number is written without a time, and day 0 without a date. The value 0 is both
    // midnight and day 0, and there the time wins: it gives "00:00:00", not an empty string. The
    // clock follows the locale as well, 12-hour with PM in en-US and 24-hour in the others tried
    // here.
    run({
        ok("en-US", kEnUs, date(kJan2), VT_BSTR, str(u"1/2/1970")),
        ok("en-GB", kEnGb, date(kJan2), VT_BSTR, str(u"02/01/1970")),
        ok("de-DE", kDeDe, date(kJan2), VT_BSTR, str(u"02.01.1970")),
        ok("fr-FR", kFrFr, date(kJan2), VT_BSTR, str(u"02/01/1970")),
        ok("es-ES", kEsEs, date(kJan2), VT_BSTR, str(u"02/01/1970")),
        ok("it-IT", kItIt, date(kJan2), VT_BSTR, str(u"02/01/1970")),
        ok("ja-JP", kJaJp, date(kJan2), VT_BSTR, str(u"1970/01/02")),
        ok("en-US with a time", kEnUs, date(kJan2Afternoon), VT_BSTR, str(u"1/2/1970 1:02:03 PM")),
        ok("en-GB with a time", kEnGb, date(kJan2Afternoon), VT_BSTR, str(u"02/01/1970 13:02:03")),
        ok("de-DE with a time", kDeDe, date(kJan2Afternoon), VT_BSTR, str(u"02.01.1970 13:02:03")),
        ok("ja-JP with a time", kJaJp, date(kJan2Afternoon), VT_BSTR, str(u"1970/01/02 13:02:03")),
        ok("de-DE midnight of day 0", kDeDe, date(0), VT_BSTR, str(u"00:00:00")),
        ok("de-DE early", kDeDe, date(0.25), VT_BSTR, str(u"06:00:00")),
    });
}

TEST(LocaleConversions, DatesAreReadInTheLocalesOrderAndWords) {
    // The locale decides the order of the fields, not which separator is allowed: en-US takes
    // "02.01.1970" but reads it as 1 February, 30 days after 2 January. An order that cannot be
    // right is swapped, so "1/13/1970" in en-GB is 13 January, 11 days later. A time alone lands
    // on day 0 and leaves just the fraction. "Montagmorgen" begins with a German day name but must
    // fail, so names have to match as whole words.
    run({
        ok("de-DE day first", kDeDe, str(u"02.01.1970"), VT_DATE, date(kJan2)),
        ok("en-US month first", kEnUs, str(u"02.01.1970"), VT_DATE, date(kJan2 + 30)),
        ok("en-GB day first", kEnGb, str(u"02/01/1970"), VT_DATE, date(kJan2)),
        ok("en-GB month past 12 swaps", kEnGb, str(u"1/13/1970"), VT_DATE, date(kJan2 + 11)),
        ok("fr-FR month name", kFrFr, str(u"2 janvier 1970"), VT_DATE, date(kJan2)),
        ok("fr-FR abbreviated", kFrFr, str(u"2 janv. 1970"), VT_DATE, date(kJan2)),
        ok("de-DE month name", kDeDe, str(u"2. Januar 1970 13:02:03"), VT_DATE, date(kJan2Afternoon)),
        ok("it-IT month name", kItIt, str(u"2 gennaio 1970"), VT_DATE, date(kJan2)),
        ok("es-ES abbreviated", kEsEs, str(u"2-ene-1970"), VT_DATE, date(kJan2)),
        ok("English names in any locale", kDeDe, str(u"Jan 2, 1970"), VT_DATE, date(kJan2)),
        ok("ja-JP year first", kJaJp, str(u"1970/01/02"), VT_DATE, date(kJan2)),
        ok("ja-JP with its own separators", kJaJp, str(u"1970年1月2日"), VT_DATE, date(kJan2)),
        ok("ja-JP month first when the year is last", kJaJp, str(u"1/2/1970"), VT_DATE, date(kJan2)),
        ok("ja-JP AM and PM words", kJaJp, str(u"1970/01/02 午後1:02:03"), VT_DATE, date(kJan2Afternoon)),
        ok("en-GB lower-case pm", kEnGb, str(u"02/01/1970 1:02:03 pm"), VT_DATE, date(kJan2Afternoon)),
        ok("de-DE 24-hour time", kDeDe, str(u"13:02:03"), VT_DATE, date((13 * 3600 + 2 * 60 + 3) / 86400.0)),
        ok("de-DE two-digit years", kDeDe, str(u"1.5.2"), VT_DATE, date(37377)),  // 1 May 2002
        ok("en-US two-digit years", kEnUs, str(u"1.5.2"), VT_DATE, date(37261)),  // 5 January 2002
        ok("de-DE day names are skipped", kDeDe, str(u"Freitag, 2. Januar 1970"), VT_DATE, date(kJan2)),
        fails("de-DE words that are no date", kDeDe, str(u"Montagmorgen"), VT_DATE, DISP_E_TYPEMISMATCH),
    });
}

TEST(LocaleConversions, BooleanWordsWithVariantLocalBool) {
    constexpr USHORT local = VARIANT_LOCALBOOL;
    // VARIANT_LOCALBOOL selects the locale's words in both directions, while VARIANT_ALPHABOOL
    // writes the English ones whatever the locale. Reading ignores case and surrounding spaces and
    // takes English words beside the local ones. Without the flag "Faux" is a mismatch, so text
    // that reads in one call may fail in another that omits it.
    run({
        ok("fr-FR True", kFrFr, boolean(true), VT_BSTR, str(u"Vrai"), local),
        ok("fr-FR False", kFrFr, boolean(false), VT_BSTR, str(u"Faux"), local),
        ok("de-DE", kDeDe, boolean(false), VT_BSTR, str(u"Falsch"), local),
        ok("es-ES", kEsEs, boolean(true), VT_BSTR, str(u"Verdadero"), local),
        ok("it-IT", kItIt, boolean(true), VT_BSTR, str(u"Vero"), local),
        ok("en-US", kEnUs, boolean(true), VT_BSTR, str(u"True"), local),
        ok("ja-JP keeps English", kJaJp, boolean(false), VT_BSTR, str(u"False"), local),
        ok("fr-FR without the flag", kFrFr, boolean(true), VT_BSTR, str(u"True"), VARIANT_ALPHABOOL),
        ok("fr-FR read back", kFrFr, str(u"Faux"), VT_BOOL, boolean(false), local),
        ok("fr-FR in any case", kFrFr, str(u" vrai "), VT_BOOL, boolean(true), local),
        ok("English words are always read", kFrFr, str(u"True"), VT_BOOL, boolean(true), local),
        fails("local words need the flag", kFrFr, str(u"Faux"), VT_BOOL, DISP_E_TYPEMISMATCH),
    });
}

}  // namespace
