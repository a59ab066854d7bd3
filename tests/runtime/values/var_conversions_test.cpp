// The Var<To>From<From> family: each gives what VariantChangeTypeEx gives between its kinds, with
// the text and Boolean flags of the reference (VAR_LOCALBOOL, VAR_DATEVALUEONLY, VAR_TIMEVALUEONLY).
#include <gtest/gtest.h>

#include <functional>

#include "autort/varconv.h"
#include "tests/runtime/counting_object.hpp"

namespace {

using rt::Variant;

constexpr LCID kEnUs = 0x0409, kDeDe = 0x0407, kFrFr = 0x040C, kEsEs = 0x0C0A;
// A DATE counts days from 1899-12-30, so 25570 is 1970-01-02, and the fraction, 46923 of 86400
// seconds, is 13:02:03.
const double kJan2Afternoon = 25570 + (13 * 3600 + 2 * 60 + 3) / 86400.0;

// Runs one conversion that writes a BSTR and returns its text as a value, so a case fits in one
// expression. The result code goes out through hr, which the next call overwrites. b starts as
// null, so a call that writes nothing leaves no stray pointer to free, and s is built before the
// BSTR is released.
rt::String text(HRESULT& hr, std::function<HRESULT(BSTR*)> f) {
    BSTR b = nullptr;
    hr = f(&b);
    rt::String s = rt::fromBstr(b);
    SysFreeString(b);
    return s;
}

TEST(VarConversions, NumbersKeepTheRangesAndRounding) {
    SHORT s = 0;
    EXPECT_EQ(VarI2FromI4(32768, &s), DISP_E_OVERFLOW);
    EXPECT_EQ(VarI2FromI4(-32768, &s), S_OK);
    EXPECT_EQ(s, -32768);
    BYTE b = 0;
    // Rounding comes before the range check: 254.5 goes to the even 254 and fits, while 255.5 goes
    // to 256, one past the largest BYTE.
    EXPECT_EQ(VarUI1FromR8(254.5, &b), S_OK);
    EXPECT_EQ(b, 254) << "half to even";
    EXPECT_EQ(VarUI1FromR8(255.5, &b), DISP_E_OVERFLOW);
    LONG l = 0;
    EXPECT_EQ(VarI4FromR8(-2.5, &l), S_OK);
    EXPECT_EQ(l, -2);
    LONG64 ll = 0;
    CY cy;
    cy.int64 = 25000;  // 2.5
    // A CY counts ten-thousandths, so 2.5 is a tie and goes to the even 2. In the other direction
    // 1.23456 is 12345.6 ten-thousandths, stored as 12346.
    EXPECT_EQ(VarI8FromCy(cy, &ll), S_OK);
    EXPECT_EQ(ll, 2);
    EXPECT_EQ(VarCyFromR8(1.23456, &cy), S_OK);
    EXPECT_EQ(cy.int64, 12346);
    CHAR c = 0;
    EXPECT_EQ(VarI1FromUI1(255, &c), S_OK);
    EXPECT_EQ(c, -1) << "the bits of one width";
    EXPECT_EQ(VarUI1FromI1(-1, &b), S_OK);
    EXPECT_EQ(b, 255);
    ULONG ul = 0;
    // Between the one-byte kinds above -1 keeps its bits; from the wider I8 it is out of range
    // instead.
    EXPECT_EQ(VarUI4FromI8(-1, &ul), DISP_E_OVERFLOW);
    FLOAT f = 0;
    EXPECT_EQ(VarR4FromR8(1e39, &f), DISP_E_OVERFLOW);
    DECIMAL d{};
    // 0.1 has no exact binary form, yet the DECIMAL must be the short 1 with scale 1, not the long
    // expansion of the double.
    EXPECT_EQ(VarDecFromR8(0.1, &d), S_OK);
    EXPECT_EQ(d.scale, 1);
    EXPECT_EQ(d.Lo64, 1u);
    VARIANT_BOOL v = 0;
    EXPECT_EQ(VarBoolFromI4(5, &v), S_OK);
    EXPECT_EQ(v, VARIANT_TRUE);
    DATE when = 0;
    // The last DATE day, 9999-12-31, is 2958465, so three million days is past the end.
    EXPECT_EQ(VarDateFromR8(3e6, &when), DISP_E_OVERFLOW);
    EXPECT_EQ(VarI4FromDec(&d, &l), S_OK);
    EXPECT_EQ(l, 0);
    EXPECT_EQ(VarI4FromDec(nullptr, &l), E_INVALIDARG);
    EXPECT_EQ(VarI4FromI2(1, nullptr), E_INVALIDARG);
}

TEST(VarConversions, TextIsReadAndWrittenInTheLocaleGiven) {
    double r = 0;
    EXPECT_EQ(VarR8FromStr(u"1,5", kDeDe, 0, &r), S_OK);
    EXPECT_EQ(r, 1.5);
    // In en-US the comma is a group separator and is skipped even without three digits after it,
    // so the text that gave 1.5 in German gives 15.
    EXPECT_EQ(VarR8FromStr(u"1,5", kEnUs, 0, &r), S_OK);
    EXPECT_EQ(r, 15);
    LONG l = 0;
    EXPECT_EQ(VarI4FromStr(u"2,5", kFrFr, 0, &l), S_OK);
    EXPECT_EQ(l, 2);
    EXPECT_EQ(VarI4FromStr(u"abc", kEnUs, 0, &l), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(VarI4FromStr(nullptr, kEnUs, 0, &l), E_INVALIDARG);
    DECIMAL d{};
    // This is 2^96, one more than the 96-bit integer of a DECIMAL can hold.
    EXPECT_EQ(VarDecFromStr(u"79228162514264337593543950336", kEnUs, 0, &d), DISP_E_OVERFLOW);

    HRESULT hr;
    EXPECT_EQ(text(hr, [](BSTR* o) { return VarBstrFromR8(0.5, kEsEs, 0, o); }), u"0,5");
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(text(hr, [](BSTR* o) { return VarBstrFromI4(-7, kDeDe, 0, o); }), u"-7");
    CY cy;
    cy.int64 = 12500;
    EXPECT_EQ(text(hr, [&](BSTR* o) { return VarBstrFromCy(cy, kDeDe, 0, o); }), u"1,25");
    DECIMAL half{};
    half.scale = 1;
    half.Lo64 = 5;
    EXPECT_EQ(text(hr, [&](BSTR* o) { return VarBstrFromDec(&half, kFrFr, 0, o); }), u"0,5");
}

TEST(VarConversions, BooleansAreWordsAndDatesMayBeHalves) {
    HRESULT hr;
    EXPECT_EQ(text(hr, [](BSTR* o) { return VarBstrFromBool(VARIANT_TRUE, kEnUs, 0, o); }), u"True");
    EXPECT_EQ(text(hr, [](BSTR* o) { return VarBstrFromBool(VARIANT_FALSE, kFrFr, VAR_LOCALBOOL, o); }), u"Faux");
    VARIANT_BOOL v = VARIANT_TRUE;
    EXPECT_EQ(VarBoolFromStr(u"Faux", kFrFr, VAR_LOCALBOOL, &v), S_OK);
    EXPECT_EQ(v, VARIANT_FALSE);
    // Without VAR_LOCALBOOL the French word is not recognised, although the locale passed is still
    // French.
    EXPECT_EQ(VarBoolFromStr(u"Faux", kFrFr, 0, &v), DISP_E_TYPEMISMATCH);

    EXPECT_EQ(text(hr, [](BSTR* o) { return VarBstrFromDate(kJan2Afternoon, kDeDe, 0, o); }), u"02.01.1970 13:02:03");
    EXPECT_EQ(text(hr, [](BSTR* o) { return VarBstrFromDate(kJan2Afternoon, kDeDe, VAR_DATEVALUEONLY, o); }),
              u"02.01.1970");
    EXPECT_EQ(text(hr, [](BSTR* o) { return VarBstrFromDate(kJan2Afternoon, kDeDe, VAR_TIMEVALUEONLY, o); }),
              u"13:02:03");
    DATE d = 0;
    // The flag also works when reading: the time in the text is dropped and the whole day number
    // is left.
    EXPECT_EQ(VarDateFromStr(u"02.01.1970 13:02:03", kDeDe, VAR_DATEVALUEONLY, &d), S_OK);
    EXPECT_EQ(d, 25570);
    EXPECT_EQ(VarDateFromStr(u"1/2/1970 1:02:03 PM", kEnUs, VAR_TIMEVALUEONLY, &d), S_OK);
    // Taking 25570 off the constant leaves rounding error in the low bits, so the fraction is
    // compared with a tolerance.
    EXPECT_NEAR(d, kJan2Afternoon - 25570, 1e-9);
}

TEST(VarConversions, ObjectsGiveTheirDefaultValue) {
    // The live count is shared by the whole test program, so the test compares it with its
    // starting value. The inner scope ends the objects' lifetime before the last check.
    const int before = rt::test::CountingObject::live;
    {
        auto object = rt::make<rt::test::CountingObject>(Variant(u"42"));
        LONG l = 0;
        EXPECT_EQ(VarI4FromDisp(object.get(), kEnUs, &l), S_OK);
        EXPECT_EQ(l, 42);
        HRESULT hr;
        EXPECT_EQ(text(hr, [&](BSTR* o) { return VarBstrFromDisp(object.get(), kEnUs, 0, o); }), u"42");
        // A null object is a type mismatch, whereas a null result pointer is an invalid argument.
        // The latter is reported even for an object that has no default value to give.
        EXPECT_EQ(VarI4FromDisp(nullptr, kEnUs, &l), DISP_E_TYPEMISMATCH);
        auto silent = rt::make<rt::test::CountingObject>();
        EXPECT_EQ(VarR8FromDisp(silent.get(), kEnUs, nullptr), E_INVALIDARG);
        double r;
        EXPECT_EQ(VarR8FromDisp(silent.get(), kEnUs, &r), DISP_E_TYPEMISMATCH) << "no default value";
    }
    EXPECT_EQ(rt::test::CountingObject::live, before);
}

}  // namespace
