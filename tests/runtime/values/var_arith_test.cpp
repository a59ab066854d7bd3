// Currency, DECIMAL and double arithmetic and rounding, string and variant comparisons, as the
// reference documents them: overflow, division by zero, half-to-even rounding, the VARCMP codes.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "autort/vararith.h"
#include "tests/runtime/counting_object.hpp"
#include "variant_values.hpp"

namespace {

using rt::Variant;
using rt::test::describe;

// A CY counts ten-thousandths, so 15000 stands for 1.5.
CY cy(int64_t tenThousandths) {
    CY c;
    c.int64 = tenThousandths;
    return c;
}

// Parses the text through the conversion code, with 0x0409 (US English) fixed so that the point is
// the decimal separator whatever the user's locale. The scale comes from the text as well.
DECIMAL dec(const char16_t* text) {
    DECIMAL d{};
    Variant v(text), out;
    EXPECT_EQ(VariantChangeTypeEx(&out, &v, 0x0409, 0, VT_DECIMAL), S_OK) << rt::toUtf8(text);
    d = out.decVal;
    // In a VARIANT this field shares its bytes with vt, so after the copy it holds VT_DECIMAL. It
    // is cleared to leave a plain DECIMAL.
    d.wReserved = 0;
    return d;
}

std::string text(const DECIMAL& d) {
    Variant v;
    // decVal covers the whole variant, vt included, so vt has to be set after it or the assignment
    // would overwrite the type.
    v.decVal = d;
    v.vt = VT_DECIMAL;
    return describe(v);
}

TEST(CurrencyArithmetic, ResultsAndOverflow) {
    // a, b and want are in ten-thousandths. A product therefore has to be divided by 10000 once:
    // 15000 * 25000 / 10000 = 37500. For 1 * 5000 that leaves 0.5, which goes to the even 0, and 3
    // * 5000 leaves 1.5, which goes to 2.
    struct Case {
        const char* name;
        HRESULT (*op)(CY, CY, LPCY);
        int64_t a, b;
        HRESULT hr;
        int64_t want;
    } cases[] = {
        {"1.5 + 2.25", VarCyAdd, 15000, 22500, S_OK, 37500},
        {"max + 0.0001", VarCyAdd, INT64_MAX, 1, DISP_E_OVERFLOW, 0},
        {"1 - 1.5", VarCySub, 10000, 15000, S_OK, -5000},
        {"min - 0.0001", VarCySub, INT64_MIN, 1, DISP_E_OVERFLOW, 0},
        {"1.5 * 2.5", VarCyMul, 15000, 25000, S_OK, 37500},
        {"0.0001 * 0.5 rounds to even", VarCyMul, 1, 5000, S_OK, 0},
        {"0.0003 * 0.5 rounds to even", VarCyMul, 3, 5000, S_OK, 2},
        {"-0.0003 * 0.5", VarCyMul, -3, 5000, S_OK, -2},
        {"a product past the range", VarCyMul, INT64_MAX, 20000, DISP_E_OVERFLOW, 0},
    };
    for (const Case& c : cases) {
        // Starts at a value that no row expects, so a function that returned S_OK without writing
        // its result would be noticed.
        CY out = cy(-99);
        EXPECT_EQ(c.op(cy(c.a), cy(c.b), &out), c.hr) << c.name;
        if (c.hr == S_OK) {
            EXPECT_EQ(out.int64, c.want) << c.name;
        }
    }
    CY out;
    // The integer factor is not scaled, so nothing is divided afterwards: 12500 * 3 = 37500.
    EXPECT_EQ(VarCyMulI4(cy(12500), 3, &out), S_OK);
    EXPECT_EQ(out.int64, 37500);
    // Half the largest value times 3 is about one and a half times the range.
    EXPECT_EQ(VarCyMulI8(cy(INT64_MAX / 2), 3, &out), DISP_E_OVERFLOW);
    EXPECT_EQ(VarCyAdd(cy(1), cy(1), nullptr), E_INVALIDARG);
}

TEST(CurrencyArithmetic, UnaryAndRounding) {
    // INT64_MIN has no positive counterpart, so abs and neg overflow on it. Fix and int differ
    // only for negative amounts with a fraction: -1.5 becomes -1 with fix and -2 with int.
    struct Case {
        const char* name;
        HRESULT (*op)(CY, LPCY);
        int64_t in;
        HRESULT hr;
        int64_t want;
    } cases[] = {
        {"abs", VarCyAbs, -15000, S_OK, 15000},
        {"abs of the smallest", VarCyAbs, INT64_MIN, DISP_E_OVERFLOW, 0},
        {"neg", VarCyNeg, 15000, S_OK, -15000},
        {"neg of the smallest", VarCyNeg, INT64_MIN, DISP_E_OVERFLOW, 0},
        {"fix goes toward zero", VarCyFix, -15000, S_OK, -10000},
        {"int goes down", VarCyInt, -15000, S_OK, -20000},
        {"int of a positive", VarCyInt, 15000, S_OK, 10000},
        {"int of a whole", VarCyInt, -20000, S_OK, -20000},
    };
    for (const Case& c : cases) {
        CY out;
        EXPECT_EQ(c.op(cy(c.in), &out), c.hr) << c.name;
        if (c.hr == S_OK) {
            EXPECT_EQ(out.int64, c.want) << c.name;
        }
    }
    // Ties go to the even digit: 1.2250 to two places becomes 1.22, while 1.2350 becomes 1.24.
    // Four or more places leave the amount alone, as a CY has no more than four, and a negative
    // count is refused.
    struct RoundCase {
        int64_t in;
        int places;
        HRESULT hr;
        int64_t want;
    } rounds[] = {
        {12345, 2, S_OK, 12300}, {12250, 2, S_OK, 12200}, {12350, 2, S_OK, 12400}, {-12350, 2, S_OK, -12400},
        {25000, 0, S_OK, 20000}, {35000, 0, S_OK, 40000}, {12345, 4, S_OK, 12345}, {12345, 9, S_OK, 12345},
        {12345, -1, E_INVALIDARG, 0},
    };
    for (const RoundCase& r : rounds) {
        CY out;
        EXPECT_EQ(VarCyRound(cy(r.in), r.places, &out), r.hr) << r.in << " to " << r.places;
        if (r.hr == S_OK) {
            EXPECT_EQ(out.int64, r.want) << r.in << " to " << r.places;
        }
    }
}

TEST(CurrencyArithmetic, Comparisons) {
    EXPECT_EQ(VarCyCmp(cy(1), cy(2)), VARCMP_LT);
    EXPECT_EQ(VarCyCmp(cy(2), cy(2)), VARCMP_EQ);
    EXPECT_EQ(VarCyCmp(cy(-1), cy(-2)), VARCMP_GT);
    EXPECT_EQ(VarCyCmpR8(cy(1000), 0.1), VARCMP_EQ) << "0.1 as it is written";
    // 1.50001 rounded to the four places of a CY would equal 1.5, so the double must not be
    // rounded before the comparison.
    EXPECT_EQ(VarCyCmpR8(cy(15000), 1.50001), VARCMP_LT);
    EXPECT_EQ(VarCyCmpR8(cy(INT64_MAX), 1e300), VARCMP_LT);
    EXPECT_EQ(VarCyCmpR8(cy(0), -INFINITY), VARCMP_GT);
    // NaN has no order, and here that is reported as an error code, whereas VarR4CmpR8 below
    // answers VARCMP_NULL.
    EXPECT_EQ(VarCyCmpR8(cy(0), NAN), DISP_E_OVERFLOW);
}

TEST(DecimalArithmetic, ResultsKeepTheirScale) {
    // scale is the number of decimal places the result must carry, checked apart from its value. A
    // result that needs more than 96 bits first gives up decimal places with rounding: the largest
    // value plus 0.4 goes back to itself at scale 0. Only when no places are left to give up, as
    // with plus 1, is it an overflow.
    struct Case {
        const char* name;
        HRESULT (*op)(LPDECIMAL, LPDECIMAL, LPDECIMAL);
        const char16_t *a, *b;
        HRESULT hr;
        const char16_t* want;
        int scale;
    } cases[] = {
        {"sum keeps the larger scale", VarDecAdd, u"1.25", u"1", S_OK, u"2.25", 2},
        {"sum", VarDecAdd, u"1.5", u"1.25", S_OK, u"2.75", 2},
        {"difference", VarDecSub, u"1", u"1.5", S_OK, u"-0.5", 1},
        {"product adds the scales", VarDecMul, u"1.5", u"2", S_OK, u"3", 1},  // 3.0
        {"quotient as far as it goes", VarDecDiv, u"1", u"3", S_OK, u"0.3333333333333333333333333333", 28},
        {"quotient rounded at the last place", VarDecDiv, u"2", u"3", S_OK, u"0.6666666666666666666666666667", 28},
        {"quotient without trailing zeros", VarDecDiv, u"1", u"4", S_OK, u"0.25", 2},
        {"whole quotient", VarDecDiv, u"4", u"2", S_OK, u"2", 0},
        {"negative quotient", VarDecDiv, u"-10", u"4", S_OK, u"-2.5", 1},
        {"division by zero", VarDecDiv, u"1", u"0", DISP_E_DIVBYZERO, nullptr, 0},
        {"largest plus one", VarDecAdd, u"79228162514264337593543950335", u"1", DISP_E_OVERFLOW, nullptr, 0},
        {"largest plus 0.4 rounds back", VarDecAdd, u"79228162514264337593543950335", u"0.4", S_OK,
         u"79228162514264337593543950335", 0},
        {"a product past 96 bits", VarDecMul, u"79228162514264337593543950335", u"2", DISP_E_OVERFLOW, nullptr, 0},
        {"a product that loses places", VarDecMul, u"0.0000000000000000000000000003", u"0.5", S_OK,
         u"0.0000000000000000000000000002", 28},
        {"largest divided by a tenth", VarDecDiv, u"79228162514264337593543950335", u"0.1", DISP_E_OVERFLOW, nullptr, 0},
    };
    for (const Case& c : cases) {
        // A null b is never reached here: the rows that expect an error leave only want null, and
        // want is parsed only after S_OK.
        DECIMAL a = dec(c.a), b = dec(c.b), out{};
        EXPECT_EQ(c.op(&a, &b, &out), c.hr) << c.name;
        if (c.hr == S_OK) {
            DECIMAL want = dec(c.want);
            // VarDecCmp ignores the scale, so 3 and 3.0 are equal to it; the line after checks the
            // scale on its own.
            EXPECT_EQ(VarDecCmp(&out, &want), VARCMP_EQ) << c.name << ": " << text(out);
            EXPECT_EQ(out.scale, c.scale) << c.name;
        }
    }
    DECIMAL bad = dec(u"1"), out;
    // The largest valid scale is 28, so 29 makes the operand itself invalid.
    bad.scale = 29;
    EXPECT_EQ(VarDecAdd(&bad, &bad, &out), E_INVALIDARG);
    EXPECT_EQ(VarDecAdd(nullptr, &bad, &out), E_INVALIDARG);
}

TEST(DecimalArithmetic, UnaryRoundingAndComparison) {
    // As with currency, fix cuts toward zero and int goes down: -2.5 gives -2 and -3. A whole
    // negative such as -3 must not be moved down to -4.
    struct Case {
        const char* name;
        HRESULT (*op)(LPDECIMAL, LPDECIMAL);
        const char16_t *in, *want;
    } cases[] = {
        {"abs", VarDecAbs, u"-2.5", u"2.5"},   {"neg", VarDecNeg, u"2.5", u"-2.5"},
        {"fix", VarDecFix, u"-2.5", u"-2"},    {"int", VarDecInt, u"-2.5", u"-3"},
        {"int of a positive", VarDecInt, u"2.5", u"2"}, {"int of a whole negative", VarDecInt, u"-3", u"-3"},
    };
    for (const Case& c : cases) {
        DECIMAL in = dec(c.in), out{};
        EXPECT_EQ(c.op(&in, &out), S_OK) << c.name;
        EXPECT_EQ(text(out), text(dec(c.want))) << c.name;
    }
    // Ties go to the even digit: 2.345 becomes 2.34 and 2.355 becomes 2.36. These are exact
    // decimal ties, unlike the same numbers as doubles. Asking for more places than there are
    // changes nothing.
    struct RoundCase {
        const char16_t *in;
        int places;
        const char16_t* want;
    } rounds[] = {{u"2.345", 2, u"2.34"}, {u"2.355", 2, u"2.36"}, {u"-2.5", 0, u"-2"}, {u"2.5", 5, u"2.5"}};
    for (const RoundCase& r : rounds) {
        DECIMAL in = dec(r.in), out{};
        EXPECT_EQ(VarDecRound(&in, r.places, &out), S_OK);
        EXPECT_EQ(text(out), text(dec(r.want))) << rt::toUtf8(r.in);
    }
    DECIMAL x = dec(u"1.0"), y = dec(u"1"), z = dec(u"-0.5"), w = dec(u"0.25"), tenth = dec(u"0.1"), out;
    EXPECT_EQ(VarDecRound(&x, -1, &out), E_INVALIDARG);
    EXPECT_EQ(VarDecCmp(&x, &y), VARCMP_EQ) << "whatever the scales";
    EXPECT_EQ(VarDecCmp(&z, &w), VARCMP_LT);
    EXPECT_EQ(VarDecCmp(&w, &z), VARCMP_GT);
    // The double nearest to 0.1 is not exactly a tenth, yet it has to compare equal to the decimal
    // 0.1.
    EXPECT_EQ(VarDecCmpR8(&tenth, 0.1), VARCMP_EQ);
    EXPECT_EQ(VarDecCmpR8(&tenth, 0.2), VARCMP_LT);
    EXPECT_EQ(VarDecCmpR8(&tenth, INFINITY), VARCMP_LT);
}

TEST(RealArithmetic, RoundingToPlaces) {
    // 2.5, 3.5 and 0.125 are exact in binary and so are true ties, which go to the even digit.
    // 1e300 has no digits after the point to lose and must come back unchanged.
    struct Case {
        double in;
        int places;
        double want;
    } cases[] = {
        {2.5, 0, 2}, {3.5, 0, 4}, {-2.5, 0, -2}, {0.125, 2, 0.12}, {0.135, 2, 0.14},
        {1234.5678, 2, 1234.57}, {1e300, 2, 1e300}, {1.5, 3, 1.5}, {-0.4, 0, -0.0},
    };
    for (const Case& c : cases) {
        double out = -99;
        EXPECT_EQ(VarR8Round(c.in, c.places, &out), S_OK);
        EXPECT_EQ(out, c.want) << c.in << " to " << c.places;
    }
    double out;
    EXPECT_EQ(VarR8Round(1.5, -1, &out), E_INVALIDARG);
    EXPECT_EQ(VarR8Pow(2, 10, &out), S_OK);
    EXPECT_EQ(out, 1024);
    EXPECT_EQ(VarR4CmpR8(0.5f, 0.5), VARCMP_EQ);
    // Widening 0.1f to double gives a value slightly above the double 0.1, so the two must not be
    // compared as floats, where they would be equal.
    EXPECT_EQ(VarR4CmpR8(0.1f, 0.1), VARCMP_GT) << "0.1f is a little more than 0.1";
    EXPECT_EQ(VarR4CmpR8(1, NAN), VARCMP_NULL);
}

TEST(StringComparison, CollationAndFlags) {
    constexpr LCID kEnUs = 0x0409, kDeDe = 0x0407, kSvSe = 0x041D;
    // Strings are compared by the rules of the locale and not by code: a comes before B although
    // its code is higher, and ä comes before b in German but after z in Swedish. Each NORM_ flag
    // removes one kind of difference, so its row expects equality where the strings differ in just
    // that.
    struct Case {
        const char* name;
        rt::String a, b;
        LCID lcid;
        ULONG flags;
        HRESULT want;
    } cases[] = {
        {"a before b", u"a", u"b", kEnUs, 0, VARCMP_LT},
        {"case counts", u"abc", u"ABC", kEnUs, 0, VARCMP_LT},
        {"ignoring case", u"abc", u"ABC", kEnUs, NORM_IGNORECASE, VARCMP_EQ},
        {"linguistic, not by code", u"a", u"B", kEnUs, 0, VARCMP_LT},
        {"embedded NUL", rt::String(u"a\0b", 3), rt::String(u"a\0c", 3), kEnUs, 0, VARCMP_LT},
        {"a longer string after a NUL", rt::String(u"a\0b", 3), u"a", kEnUs, 0, VARCMP_GT},
        {"ignoring accents", u"résumé", u"resume", kEnUs, NORM_IGNORENONSPACE, VARCMP_EQ},
        {"ignoring symbols", u"a-b c", u"abc", kEnUs, NORM_IGNORESYMBOLS, VARCMP_EQ},
        {"ignoring width", u"ＡＢＣ", u"ABC", kEnUs, NORM_IGNOREWIDTH, VARCMP_EQ},
        {"ignoring kana type", u"カ", u"か", 0x0411, NORM_IGNOREKANATYPE, VARCMP_EQ},
        {"German ä before b", u"ä", u"b", kDeDe, 0, VARCMP_LT},
        {"Swedish ä after z", u"ä", u"z", kSvSe, 0, VARCMP_GT},
    };
    for (const Case& c : cases) {
        // The strings are built from rt::String with its length, so characters after an embedded
        // NUL still count in the comparison.
        rt::Bstr a(c.a), b(c.b);
        EXPECT_EQ(VarBstrCmp(a.get(), b.get(), c.lcid, c.flags), c.want) << c.name;
    }
    rt::Bstr empty(u"");
    EXPECT_EQ(VarBstrCmp(nullptr, empty.get(), kEnUs, 0), VARCMP_EQ) << "null is the empty string";
}

TEST(StringComparison, Concatenation) {
    rt::Bstr a(u"ab"), b(u"cd");
    BSTR out = nullptr;
    ASSERT_EQ(VarBstrCat(a.get(), b.get(), &out), S_OK);
    EXPECT_EQ(rt::fromBstr(out), u"abcd");
    SysFreeString(out);
    // A null operand adds nothing, in line with null being compared as the empty string.
    ASSERT_EQ(VarBstrCat(nullptr, b.get(), &out), S_OK);
    EXPECT_EQ(rt::fromBstr(out), u"cd");
    SysFreeString(out);
    // A BSTR of 3 bytes is no whole number of UTF-16 units. Joining two of them must give 6 bytes;
    // counting in whole characters would lose the odd byte of each.
    BSTR odd = SysAllocStringByteLen("xyz", 3);
    ASSERT_EQ(VarBstrCat(odd, odd, &out), S_OK);
    EXPECT_EQ(SysStringByteLen(out), 6u) << "byte lengths add up";
    SysFreeString(out);
    SysFreeString(odd);
    EXPECT_EQ(VarBstrCat(a.get(), b.get(), nullptr), E_INVALIDARG);
}

TEST(VariantComparison, ByValueAcrossKinds) {
    using namespace rt::test;
    // An object whose default value is 5, which VarCmp has to fetch before it can compare holder
    // with a number.
    auto object = rt::make<CountingObject>(Variant(int32_t(5)));
    Variant holder(static_cast<IUnknown*>(static_cast<IDispatch*>(object.get())));
    Variant array;
    array.vt = VT_ARRAY | VT_I4;
    // The variant takes over the array and frees it when it is cleared.
    array.parray = SafeArrayCreateVector(VT_I4, 0, 1);
    // INT64_MAX turned into a double would round up to 2^63 and look equal, so that row needs a
    // comparison without the loss. A number sorts below a string whatever the text says: 5 is less
    // than "4". Null on either side gives VARCMP_NULL, and arrays and error values cannot be
    // compared. The helpers cy and dec are qualified because this file has its own functions of
    // the same names.
    struct Case {
        const char* name;
        Variant a, b;
        ULONG flags;
        HRESULT want;
    } cases[] = {
        {"I4 and R8", i4(1), r8(1.0), 0, VARCMP_EQ},
        {"I8 max below 2^63", i8(INT64_MAX), r8(9223372036854775808.0), 0, VARCMP_LT},
        {"DECIMAL and R8", rt::test::dec(false, 1, 0, 1), r8(0.1), 0, VARCMP_EQ},
        {"CY and UI1", rt::test::cy(20000), ui1(3), 0, VARCMP_LT},
        {"True is -1", boolean(true), i4(0), 0, VARCMP_LT},
        {"Empty is 0", Variant(), i2(0), 0, VARCMP_EQ},
        {"Empty is the empty string", Variant(), str(u""), 0, VARCMP_EQ},
        {"strings", str(u"a"), str(u"B"), NORM_IGNORECASE, VARCMP_LT},
        {"a number below a string", i4(5), str(u"4"), 0, VARCMP_LT},
        {"a string above a number", str(u"4"), r8(5), 0, VARCMP_GT},
        {"Null", Variant::null(), i4(1), 0, VARCMP_NULL},
        {"Null on the right", str(u"x"), Variant::null(), 0, VARCMP_NULL},
        {"an object by its value", holder, i4(5), 0, VARCMP_EQ},
        {"infinity above the largest", r8(INFINITY), r8(1e308), 0, VARCMP_GT},
        {"an array", array, i4(1), 0, DISP_E_TYPEMISMATCH},
        {"an error value", Variant::error(5), i4(1), 0, DISP_E_TYPEMISMATCH},
    };
    // c is not const because VarCmp takes pointers to variants that are not const.
    for (Case& c : cases) EXPECT_EQ(VarCmp(&c.a, &c.b, 0x0409, c.flags), c.want) << c.name;
}

}  // namespace
