// Invoke through the vtable with the exact System V types: every scalar width, structures passed
// and returned by value, results returned directly, by-reference arguments of every kind.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "abi_typeinfo.hpp"
#include "autort/errorinfo.h"
#include "autort/oleauto.h"
#include "autort/shim_support.hpp"
#include "autort/string.hpp"
#include "late_bound.hpp"

namespace {

using abi_test::FuncSpec;
using abi_test::ParamSpec;
using abi_test::pointerTo;
using abi_test::scalar;

const IID IID_IAbi = {0x7E1B9A30, 0x55C2, 0x4F0D, {0xA1, 0x3B, 0x0C, 0x9D, 0x8E, 0x7F, 0x60, 0x51}};

// The order of declaration gives slots 3 to 13, which abiFuncs repeats row by row; a method added
// or moved here needs the same change there.
struct IAbi : IUnknown {
    // With the object pointer, a to e use up the six general-purpose registers, i and j travel in
    // floating-point registers, and f, g, h, k and out go on the stack. One call thus covers all
    // three places.
    virtual HRESULT Scalars(int8_t a, uint8_t b, int16_t c, uint16_t d, int32_t e, uint32_t f, int64_t g, uint64_t h,
                            float i, double j, VARIANT_BOOL k, BSTR* out) = 0;
    virtual HRESULT ByValue(VARIANT v, DECIMAL d, CY c, DATE when, BSTR* out) = 0;
    virtual int32_t Difference(int32_t a, int32_t b) = 0;
    virtual double Ratio(double a, int16_t b) = 0;
    virtual VARIANT Wrap(int32_t a) = 0;
    virtual HRESULT Refs(int16_t* a, int32_t* b, double* c, BSTR* d, VARIANT* e, VARIANT_BOOL* f) = 0;
    virtual HRESULT Localized(int32_t x, LCID lcid, int32_t* ret) = 0;
    virtual HRESULT Digits(int32_t a, int32_t b, int32_t c, int32_t* ret) = 0;
    virtual HRESULT Fail(int32_t number) = 0;
    virtual HRESULT Nothing() = 0;
    virtual int16_t Narrow(int8_t a, uint8_t b, int16_t c, VARIANT_BOOL d, uint16_t e) = 0;
};

}  // namespace

RT_DECLARE_IID(IAbi, IID_IAbi);

namespace {

// The ids run from 1 to 11 in vtable order, so each is its slot number less 2: mScalars is 1 in
// slot 3, mNarrow 11 in slot 13.
enum Member : MEMBERID {
    mScalars = 1, mByValue, mDifference, mRatio, mWrap, mRefs, mLocalized, mDigits, mFail, mNothing, mNarrow
};

std::u16string text(const std::string& s) { return rt::fromUtf8(s); }

// The methods report what they received, as text or as arithmetic, so that a test can tell from
// the result whether each argument arrived whole and in its place.
class Abi final : public rt::Implements<Abi, rt::Object, IAbi, ISupportErrorInfo> {
public:
    HRESULT Scalars(int8_t a, uint8_t b, int16_t c, uint16_t d, int32_t e, uint32_t f, int64_t g, uint64_t h, float i,
                    double j, VARIANT_BOOL k, BSTR* out) override {
        char buf[256];
        // The narrow integers are promoted to int and keep their sign; a true VARIANT_BOOL prints
        // as -1.
        std::snprintf(buf, sizeof buf, "%d %u %d %u %d %u %lld %llu %g %g %d", a, b, c, d, e, f,
                      static_cast<long long>(g), static_cast<unsigned long long>(h), static_cast<double>(i), j, k);
        *out = rt::allocBstr(text(buf));
        return S_OK;
    }
    HRESULT ByValue(VARIANT v, DECIMAL d, CY c, DATE when, BSTR* out) override {
        char buf[256];
        // lVal is read only when the type says VT_I4, as the union may hold something else.
        std::snprintf(buf, sizeof buf, "vt=%u i4=%d dec=%u/%u/%u/%llu cy=%lld date=%g", v.vt, v.vt == VT_I4 ? v.lVal : 0,
                      d.scale, d.sign, d.Hi32, static_cast<unsigned long long>(d.Lo64),
                      static_cast<long long>(c.int64), when);
        *out = rt::allocBstr(text(buf));
        return S_OK;
    }
    int32_t Difference(int32_t a, int32_t b) override { return a - b; }
    double Ratio(double a, int16_t b) override { return a / b; }
    // The returned VARIANT owns its string, so whoever receives it has to clear it.
    VARIANT Wrap(int32_t a) override {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_BSTR;
        v.bstrVal = rt::allocBstr(text("wrapped " + std::to_string(a)));
        return v;
    }
    HRESULT Refs(int16_t* a, int32_t* b, double* c, BSTR* d, VARIANT* e, VARIANT_BOOL* f) override {
        *a += 1;
        *b *= 2;
        *c = -*c;
        // The new text is built from the old string before that string is freed, and the variable
        // then owns the replacement.
        rt::String s = rt::fromBstr(*d) + u"!";
        SysFreeString(*d);
        *d = rt::allocBstr(s);
        // The old content is released before the type and string are overwritten.
        VariantClear(e);
        e->vt = VT_BSTR;
        e->bstrVal = rt::allocBstr(u"changed");
        *f = *f ? VARIANT_FALSE : VARIANT_TRUE;
        return S_OK;
    }
    HRESULT Localized(int32_t x, LCID lcid, int32_t* ret) override {
        *ret = x + static_cast<int32_t>(lcid);
        return S_OK;
    }
    // Each argument gets a decimal place of its own, so 1, 2, 3 gives 123 and a swapped pair shows
    // in the number.
    HRESULT Digits(int32_t a, int32_t b, int32_t c, int32_t* ret) override {
        *ret = a * 100 + b * 10 + c;
        return S_OK;
    }
    HRESULT Fail(int32_t number) override {
        // The error info is set before returning, for the caller to collect. A small number
        // becomes an HRESULT, as 9 becomes 0x800A0009.
        rt::setErrorInfo(IID_IAbi, u"Abi.Source", u"It failed");
        return rt::hresultFromNumber(number);
    }
    HRESULT Nothing() override { return S_OK; }
    // Weights that tell every argument apart, so that a value in the wrong place or widened the
    // wrong way shows.
    int16_t Narrow(int8_t a, uint8_t b, int16_t c, VARIANT_BOOL d, uint16_t e) override {
        // For -128, 255, -32768, true and 65535 the terms are -384, 1275, -4681, -11 and 5041, in
        // all 1240. Were the first argument read as unsigned 128, the sum would be 2008.
        return static_cast<int16_t>(a * 3 + b * 5 + c / 7 + d * 11 + e / 13);
    }

    HRESULT InterfaceSupportsErrorInfo(REFIID riid) override {
        return supportErrorInfo && riid == IID_IAbi ? S_OK : S_FALSE;
    }
    bool supportErrorInfo = true;
};

// Describes IAbi to the dispatch code, which has nothing else to tell it how to call a slot. A
// wrong type or slot here means a call with the wrong signature, not a compile error.
std::vector<FuncSpec> abiFuncs() {
    auto in = [](const char16_t* name, VARTYPE vt) { return ParamSpec{name, scalar(vt)}; };
    // Marks the trailing pointer through which the method stores its result; callers pass no
    // argument for it.
    auto retval = [](VARTYPE vt) { return ParamSpec{u"ret", pointerTo(vt), PARAMFLAG_FOUT | PARAMFLAG_FRETVAL}; };
    auto inout = [](const char16_t* name, VARTYPE vt) {
        return ParamSpec{name, pointerTo(vt), PARAMFLAG_FIN | PARAMFLAG_FOUT};
    };
    TYPEDESC hr = scalar(VT_HRESULT);
    return {
        {mScalars, INVOKE_FUNC, u"Scalars", 3,
         {in(u"a", VT_I1), in(u"b", VT_UI1), in(u"c", VT_I2), in(u"d", VT_UI2), in(u"e", VT_I4), in(u"f", VT_UI4),
          in(u"g", VT_I8), in(u"h", VT_UI8), in(u"i", VT_R4), in(u"j", VT_R8), in(u"k", VT_BOOL), retval(VT_BSTR)},
         hr},
        {mByValue, INVOKE_FUNC, u"ByValue", 4,
         {in(u"v", VT_VARIANT), in(u"d", VT_DECIMAL), in(u"c", VT_CY), in(u"when", VT_DATE), retval(VT_BSTR)}, hr},
        {mDifference, INVOKE_FUNC, u"Difference", 5, {in(u"a", VT_I4), in(u"b", VT_I4)}, scalar(VT_I4)},
        {mRatio, INVOKE_FUNC, u"Ratio", 6, {in(u"a", VT_R8), in(u"b", VT_I2)}, scalar(VT_R8)},
        {mWrap, INVOKE_FUNC, u"Wrap", 7, {in(u"a", VT_I4)}, scalar(VT_VARIANT)},
        {mRefs, INVOKE_FUNC, u"Refs", 8,
         {inout(u"a", VT_I2), inout(u"b", VT_I4), inout(u"c", VT_R8), inout(u"d", VT_BSTR), inout(u"e", VT_VARIANT),
          inout(u"f", VT_BOOL)},
         hr},
        {mLocalized, INVOKE_FUNC, u"Localized", 9,
         {in(u"x", VT_I4), ParamSpec{u"lcid", scalar(VT_I4), PARAMFLAG_FIN | PARAMFLAG_FLCID}, retval(VT_I4)}, hr},
        {mDigits, INVOKE_FUNC, u"Digits", 10, {in(u"a", VT_I4), in(u"b", VT_I4), in(u"c", VT_I4), retval(VT_I4)}, hr},
        {mFail, INVOKE_FUNC, u"Fail", 11, {in(u"number", VT_I4)}, hr},
        {mNothing, INVOKE_FUNC, u"Nothing", 12, {}, hr},
        {mNarrow, INVOKE_FUNC, u"Narrow", 13,
         {in(u"a", VT_I1), in(u"b", VT_UI1), in(u"c", VT_I2), in(u"d", VT_BOOL), in(u"e", VT_UI2)}, scalar(VT_I2)},
    };
}

// The value passes through a double, so whole numbers beyond 2 to the power 53 may be rounded on
// the way.
rt::Variant typed(VARTYPE vt, double value) {
    rt::Variant v(value);
    return v.changeType(vt);
}

// Arguments in parameter order, handed to Invoke last-to-first.
struct Args {
    // Reversed on entry: 1, 2, 3 is stored as 3, 2, 1, so parameter i of n is found at values[n -
    // 1 - i].
    explicit Args(std::vector<rt::Variant> inOrder) : values(inOrder.rbegin(), inOrder.rend()) {}
    std::vector<rt::Variant> values;
    std::vector<DISPID> names;
    // The result points into the two vectors, so take it after they are filled, and do not change
    // them while it is in use.
    DISPPARAMS params() {
        return DISPPARAMS{values.empty() ? nullptr : values.data(), names.empty() ? nullptr : names.data(),
                          static_cast<UINT>(values.size()), static_cast<UINT>(names.size())};
    }
};

// Each test gets a fresh type info and object. Calls go through call(), and TearDown checks that
// the dispatch code gave back what it took from the type info.
class InvokeAbiTest : public ::testing::Test {
protected:
    HRESULT call(MEMBERID member, Args& args, rt::Variant* result = nullptr) {
        DISPPARAMS dp = args.params();
        // This drops the string pointers of an earlier call without freeing them, so a test that
        // provokes a second failure must free the first one's strings itself.
        excep = EXCEPINFO{};
        // A value that no argument index here can have, so a test can see when argErr was not
        // written.
        argErr = 12345;
        // The pointer must be the IAbi part of the object, since the slots in the table count from
        // that vtable.
        return DispInvoke(static_cast<IAbi*>(object.get()), info.get(), member, DISPATCH_METHOD, &dp,
                          result ? result->put() : nullptr, &excep, &argErr);
    }
    void TearDown() override {
        // Frees what the last call left; freeing a null string does nothing.
        SysFreeString(excep.bstrSource);
        SysFreeString(excep.bstrDescription);
        SysFreeString(excep.bstrHelpFile);
        EXPECT_EQ(0u, info->outstanding()) << "every FUNCDESC taken is released";
    }

    rt::ComPtr<abi_test::TableTypeInfo> info =
        rt::ComPtr<abi_test::TableTypeInfo>::attach(new abi_test::TableTypeInfo(IID_IAbi, abiFuncs()));
    rt::ComPtr<Abi> object = rt::make<Abi>();
    EXCEPINFO excep{};
    UINT argErr = 0;
};

TEST_F(InvokeAbiTest, ScalarsOfEveryWidthArriveConverted) {
    struct Case {
        const char* name;
        std::vector<rt::Variant> args;
        const char* expected;
    };
    // The first row sits at or near the limits of each type. Its VT_UI8 literal ends in 993 but is
    // expected back ending in 992, as a double cannot hold the odd number. In the second row -3.5
    // becomes -4, because halves round to the even neighbour, and true and false arrive as -1 and
    // 0.
    const Case cases[] = {
        {"exact types",
         {typed(VT_I1, -128), typed(VT_UI1, 255), typed(VT_I2, -32768), typed(VT_UI2, 65535), typed(VT_I4, -2147483648.0),
          typed(VT_UI4, 4294967295.0), typed(VT_I8, -9007199254740992.0), typed(VT_UI8, 9007199254740993.0),
          typed(VT_R4, 0.5), typed(VT_R8, 1e300), rt::Variant(true)},
         "-128 255 -32768 65535 -2147483648 4294967295 -9007199254740992 9007199254740992 0.5 1e+300 -1"},
        {"every argument converted",
         {rt::Variant(int32_t(-5)), rt::Variant(u"200"), rt::Variant(-3.5), rt::Variant(int32_t(40000)),
          rt::Variant(u"-7"), rt::Variant(3e9), rt::Variant(int32_t(-1)), rt::Variant(int16_t(12)),
          rt::Variant(int32_t(3)), rt::Variant(int16_t(-2)), rt::Variant(int32_t(0))},
         "-5 200 -4 40000 -7 3000000000 -1 12 3 -2 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Args args(c.args);
        rt::Variant result;
        ASSERT_EQ(S_OK, call(mScalars, args, &result));
        ASSERT_EQ(VT_BSTR, result.vt);
        EXPECT_EQ(text(c.expected), result.toString());
    }
}

TEST_F(InvokeAbiTest, ConversionFailuresNameTheArgumentInRgvargOrder) {
    struct Case {
        size_t position;  // in parameter order
        rt::Variant value;
        HRESULT expected;
    };
    // The value -0.6 rounds to -1, which an unsigned parameter cannot hold, so it overflows where
    // -0.4 would become 0.
    const Case cases[] = {
        {0, rt::Variant(int32_t(128)), DISP_E_OVERFLOW},     // one past the largest I1
        {1, rt::Variant(int32_t(-1)), DISP_E_OVERFLOW},      // negative into unsigned
        {2, rt::Variant(u"abc"), DISP_E_TYPEMISMATCH},
        {3, rt::Variant(int32_t(65536)), DISP_E_OVERFLOW},
        {5, rt::Variant(-0.6), DISP_E_OVERFLOW},
        {9, rt::Variant::null(), DISP_E_TYPEMISMATCH},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        // The other ten arguments are 1, which converts to every parameter type, so only the
        // chosen one can fail.
        std::vector<rt::Variant> in(11, rt::Variant(int32_t(1)));
        in[c.position] = c.value;
        Args args(in);
        rt::Variant result;
        EXPECT_EQ(c.expected, call(mScalars, args, &result));
        // The index counts from the last argument: of eleven, position 0 is reported as 10 and
        // position 9 as 1.
        EXPECT_EQ(10 - c.position, argErr);
        EXPECT_EQ(VT_EMPTY, result.vt);
    }
}

TEST_F(InvokeAbiTest, StructuresAndEightByteValuesPassByValue) {
    VARIANT dec;
    VariantInit(&dec);
    dec.decVal.scale = 2;
    dec.decVal.sign = DECIMAL_NEG;
    dec.decVal.Hi32 = 7;
    dec.decVal.Lo64 = 123456789012345ull;
    // The type is set last because the DECIMAL shares its first two bytes with vt.
    dec.vt = VT_DECIMAL;
    VARIANT cy;
    VariantInit(&cy);
    cy.vt = VT_CY;
    cy.cyVal.int64 = -15000;
    Args args({rt::Variant(int32_t(42)), rt::Variant(dec), rt::Variant(cy), typed(VT_DATE, 45000.25)});
    rt::Variant result;
    ASSERT_EQ(S_OK, call(mByValue, args, &result));
    // The sign 128 is DECIMAL_NEG, and the currency shows its raw count of ten-thousandths, so
    // -15000 stands for -1.5. The date was 45000.25, but %g keeps six significant digits.
    EXPECT_EQ(u"vt=3 i4=42 dec=2/128/7/123456789012345 cy=-15000 date=45000.2", result.toString());
}

TEST_F(InvokeAbiTest, ResultsReturnedDirectlyBecomeTheResult) {
    // The second argument is a string and is converted first, so the method computes 3 - 10.
    Args difference({rt::Variant(int32_t(3)), rt::Variant(u"10")});
    rt::Variant result;
    ASSERT_EQ(S_OK, call(mDifference, difference, &result));
    EXPECT_EQ(VT_I4, result.vt);
    EXPECT_EQ(-7, result.lVal);

    Args ratio({rt::Variant(1.0), rt::Variant(int16_t(4))});
    ASSERT_EQ(S_OK, call(mRatio, ratio, &result));
    EXPECT_EQ(VT_R8, result.vt);
    EXPECT_EQ(0.25, result.dblVal);

    Args wrap({rt::Variant(int32_t(9))});
    ASSERT_EQ(S_OK, call(mWrap, wrap, &result));
    EXPECT_EQ(u"wrapped 9", result.toString());

    // The result still holds the string from the call before; a method that returns only S_OK must
    // leave it empty, not stale.
    Args none({});
    ASSERT_EQ(S_OK, call(mNothing, none, &result));
    EXPECT_EQ(VT_EMPTY, result.vt);
    ASSERT_EQ(S_OK, call(mWrap, wrap, nullptr)) << "a result nobody asked for is freed";
}

// Six arguments or fewer, all in general-purpose registers: the call that needs no libffi.
TEST_F(InvokeAbiTest, NarrowArgumentsAndResultsKeepTheirSignThroughTheRegisters) {
    struct Case {
        std::vector<rt::Variant> args;
        int16_t expected;
    };
    // The expected sums are 1240, 5062 and 2. They are written as the same integer arithmetic that
    // Narrow does, including division that drops the fraction, so -32768 / 7 is -4681.
    const Case cases[] = {
        {{typed(VT_I1, -128), typed(VT_UI1, 255), typed(VT_I2, -32768), rt::Variant(true), typed(VT_UI2, 65535)},
         static_cast<int16_t>(-128 * 3 + 255 * 5 + -32768 / 7 + -1 * 11 + 65535 / 13)},
        {{typed(VT_I1, 127), typed(VT_UI1, 0), typed(VT_I2, 32767), rt::Variant(false), typed(VT_UI2, 0)},
         static_cast<int16_t>(127 * 3 + 32767 / 7)},
        {{typed(VT_I1, -1), typed(VT_UI1, 1), typed(VT_I2, -7), rt::Variant(false), typed(VT_UI2, 13)},
         static_cast<int16_t>(-3 + 5 - 1 + 1)},
    };
    for (const Case& c : cases) {
        Args args(c.args);
        rt::Variant result;
        ASSERT_EQ(S_OK, call(mNarrow, args, &result));
        EXPECT_EQ(VT_I2, result.vt);
        EXPECT_EQ(c.expected, result.iVal);
    }
}

// Holds just the address of the caller's variable, which must outlive the call; the variable is
// not owned here.
rt::Variant ref(VARTYPE vt, void* p) {
    rt::Variant v;
    v.vt = VT_BYREF | vt;
    v.byref = p;
    return v;
}

// The types match the parameters exactly, so the test expects the variables themselves to carry
// the changes.
TEST_F(InvokeAbiTest, ByReferenceArgumentsOfTheParameterTypesAreUpdatedInPlace) {
    int16_t a = 1;
    int32_t b = 2;
    double c = 3;
    BSTR d = SysAllocString(u"d");
    rt::Variant e(int32_t(5));
    VARIANT_BOOL f = VARIANT_FALSE;
    Args args({ref(VT_I2, &a), ref(VT_I4, &b), ref(VT_R8, &c), ref(VT_BSTR, &d), ref(VT_VARIANT, &e), ref(VT_BOOL, &f)});
    ASSERT_EQ(S_OK, call(mRefs, args));
    EXPECT_EQ(2, a);
    EXPECT_EQ(4, b);
    EXPECT_EQ(-3, c);
    EXPECT_EQ(u"d!", rt::fromBstr(d));
    EXPECT_EQ(u"changed", e.toString());
    EXPECT_EQ(VARIANT_TRUE, f);
    // Refs has already freed the original string and stored another, so this frees the
    // replacement.
    SysFreeString(d);
}

// Each variable has another type than its parameter, so the value is converted on the way in and
// the changed one on the way out: the string 20 becomes the number 20, is doubled, and returns as
// the string 40. The long 0 goes in as false and comes back as -1, the value of true.
TEST_F(InvokeAbiTest, ByReferenceArgumentsOfOtherTypesAreConvertedThereAndBack) {
    double a = 10;
    BSTR b = SysAllocString(u"20");
    int32_t c = 30;
    rt::Variant d(int32_t(7));  // a Variant variable takes the parameter's type
    BSTR e = SysAllocString(u"old");
    int32_t f = 0;
    Args args({ref(VT_R8, &a), ref(VT_BSTR, &b), ref(VT_I4, &c), ref(VT_VARIANT, &d), ref(VT_BSTR, &e), ref(VT_I4, &f)});
    ASSERT_EQ(S_OK, call(mRefs, args));
    EXPECT_EQ(11, a);
    EXPECT_EQ(u"40", rt::fromBstr(b));
    EXPECT_EQ(-30, c);
    EXPECT_EQ(VT_BSTR, d.vt);
    EXPECT_EQ(u"7!", d.toString());
    EXPECT_EQ(u"changed", rt::fromBstr(e));
    EXPECT_EQ(-1, f);
    SysFreeString(b);
    SysFreeString(e);
}

TEST_F(InvokeAbiTest, AValueThatCannotGoBackIsReportedAndLeavesTheVariable) {
    int32_t d = 40;  // "40!" is no Long
    Args args({rt::Variant(int16_t(1)), rt::Variant(int32_t(1)), rt::Variant(1.0), ref(VT_I4, &d), rt::Variant(),
               rt::Variant(false)});
    EXPECT_EQ(DISP_E_TYPEMISMATCH, call(mRefs, args));
    // The string is parameter 3 of six, counted from 0, which is index 6 - 1 - 3 = 2 in the
    // reversed arguments.
    EXPECT_EQ(2u, argErr);
    EXPECT_EQ(40, d);
}

TEST_F(InvokeAbiTest, ByValueArgumentsForByReferenceParametersAreLeftAlone) {
    Args args({rt::Variant(int16_t(1)), rt::Variant(u"2"), rt::Variant(3.0), rt::Variant(u"d"), rt::Variant(int32_t(5)),
               rt::Variant(true)});
    ASSERT_EQ(S_OK, call(mRefs, args));
    // Indexes here are reversed too: values[2] is parameter d, values[1] is e and values[4] is b.
    // The method changed all three, but these arguments must keep their type and value.
    EXPECT_EQ(u"d", args.values[2].toString());
    EXPECT_EQ(VT_I4, args.values[1].vt);
    EXPECT_EQ(u"2", args.values[4].toString());
}

TEST_F(InvokeAbiTest, TheLocaleParameterIsFilledInAndNamedArgumentsFindTheirParameters) {
    // One argument is enough for a row of three parameters, because the locale and the result are
    // not the caller's to give.
    Args localized({rt::Variant(int32_t(1))});
    rt::Variant result;
    ASSERT_EQ(S_OK, call(mLocalized, localized, &result));
    EXPECT_EQ(1 + int32_t(LOCALE_USER_DEFAULT), result.lVal);

    struct Case {
        std::vector<rt::Variant> args;  // positional first, then the named ones in the order given
        std::vector<DISPID> names;
        HRESULT hr;
        int32_t digits;
        UINT argErr;
    };
    // In the third row the names 2, 0, 1 send 3 to c, 1 to a and 2 to b, which gives 123. The name
    // 7 matches no parameter, and the name 0 claims a, which a positional argument already fills;
    // both are reported at index 0, where the named value sits. Errors about the number of
    // arguments blame none of them, so argErr keeps 12345.
    const Case cases[] = {
        {{rt::Variant(int32_t(1)), rt::Variant(int32_t(2)), rt::Variant(int32_t(3))}, {}, S_OK, 123, 0},
        {{rt::Variant(int32_t(1)), rt::Variant(int32_t(3)), rt::Variant(int32_t(2))}, {2, 1}, S_OK, 123, 0},
        {{rt::Variant(int32_t(3)), rt::Variant(int32_t(1)), rt::Variant(int32_t(2))}, {2, 0, 1}, S_OK, 123, 0},
        {{rt::Variant(int32_t(1)), rt::Variant(int32_t(2)), rt::Variant(int32_t(3))}, {7}, DISP_E_PARAMNOTFOUND, 0, 0},
        {{rt::Variant(int32_t(1)), rt::Variant(int32_t(2)), rt::Variant(int32_t(3))}, {0}, DISP_E_PARAMNOTFOUND, 0, 0},
        {{rt::Variant(int32_t(1)), rt::Variant(int32_t(2)), rt::Variant(int32_t(3))}, {DISPID_PROPERTYPUT},
         DISP_E_PARAMNOTFOUND, 0, 0},
        {{rt::Variant(int32_t(1)), rt::Variant(int32_t(2))}, {}, DISP_E_PARAMNOTOPTIONAL, 0, 12345},
        {{rt::Variant(int32_t(1)), rt::Variant(int32_t(2)), rt::Variant(int32_t(3)), rt::Variant(int32_t(4))}, {},
         DISP_E_BADPARAMCOUNT, 0, 12345},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.names));
        // Named arguments sit at the low end of rgvarg, in the order of their DISPIDs.
        const size_t named = c.names.size();
        // For 1, 3, 2 with the names 2, 1 this leaves 1 as positional and 3, 2 as named. The named
        // values then go in front unreversed, giving 3, 2, 1, so that names[i] belongs to
        // values[i].
        std::vector<rt::Variant> order(c.args.begin(), c.args.end() - named);
        std::vector<rt::Variant> namedValues(c.args.end() - named, c.args.end());
        Args args(order);
        args.values.insert(args.values.begin(), namedValues.begin(), namedValues.end());
        args.names = c.names;
        HRESULT hr = call(mDigits, args, &result);
        EXPECT_EQ(c.hr, hr);
        // A failed call has no digits to compare, and a successful one says nothing about argErr.
        if (hr == S_OK) EXPECT_EQ(c.digits, result.lVal);
        else EXPECT_EQ(c.argErr, argErr);
    }
}

TEST_F(InvokeAbiTest, AFailureBecomesAnExceptionWithTheErrorInfoWhenTheObjectSupportsIt) {
    Args args({rt::Variant(int32_t(9))});
    EXPECT_EQ(DISP_E_EXCEPTION, call(mFail, args));
    EXPECT_EQ(HRESULT(0x800A0009), excep.scode);
    // An EXCEPINFO carries its error in either wCode or scode, so wCode stays 0 when scode is
    // filled.
    EXPECT_EQ(0, excep.wCode);
    EXPECT_EQ(u"Abi.Source", rt::fromBstr(excep.bstrSource));
    EXPECT_EQ(u"It failed", rt::fromBstr(excep.bstrDescription));
    EXPECT_EQ(nullptr, excep.bstrHelpFile);
    EXPECT_EQ(0u, excep.dwHelpContext);
    rt::ComPtr<IErrorInfo> left;
    EXPECT_EQ(S_FALSE, GetErrorInfo(0, left.put())) << "the error info moved into the EXCEPINFO";

    // Needed here because the next call resets excep and would lose these strings.
    SysFreeString(excep.bstrSource);
    SysFreeString(excep.bstrDescription);
    object->supportErrorInfo = false;
    // This number is already a failure HRESULT and passes through unchanged, unlike the 9 above.
    Args again({rt::Variant(int32_t(0x8004001F))});
    EXPECT_EQ(DISP_E_EXCEPTION, call(mFail, again));
    EXPECT_EQ(HRESULT(0x8004001F), excep.scode);
    EXPECT_EQ(nullptr, excep.bstrSource);
    EXPECT_EQ(nullptr, excep.bstrDescription);
    // Fail set error info for the thread again; this clears whatever remains, so that it cannot
    // reach a later test.
    SetErrorInfo(0, nullptr);
}

TEST_F(InvokeAbiTest, NamesAreFoundWithoutRegardToCase) {
    LPOLESTR names[] = {const_cast<LPOLESTR>(u"dIGITS"), const_cast<LPOLESTR>(u"C"), const_cast<LPOLESTR>(u"zz"),
                        const_cast<LPOLESTR>(u"a")};
    DISPID ids[4] = {};
    EXPECT_EQ(DISP_E_UNKNOWNNAME, DispGetIDsOfNames(info.get(), names, 4, ids));
    // The first name is the member's and gets its id; the others are parameter names and get their
    // positions, so C is 2 and a is 0. One unknown name fails the call, yet the rest are still
    // filled in.
    EXPECT_EQ(mDigits, ids[0]);
    EXPECT_EQ(2, ids[1]);
    EXPECT_EQ(DISPID_UNKNOWN, ids[2]);
    EXPECT_EQ(0, ids[3]);
    // A mere beginning of a member's name must not match.
    LPOLESTR unknown[] = {const_cast<LPOLESTR>(u"Digit")};
    EXPECT_EQ(DISP_E_UNKNOWNNAME, DispGetIDsOfNames(info.get(), unknown, 1, ids));
    EXPECT_EQ(DISPID_UNKNOWN, ids[0]);
}

// An object that aggregates a standard dispatch object: its IDispatch is the inner object's.
class Outer final : public rt::Object {
public:
    rt::ComPtr<IUnknown> inner;
    // Points to a flag of the test, which must outlive the object because the destructor writes to
    // it.
    bool* destroyed = nullptr;
    ~Outer() override {
        if (destroyed) *destroyed = true;
    }

protected:
    void* query(const IID& riid) noexcept override {
        // The inner object's IDispatch counts its references on the outer object, so the reference
        // taken by this query is one on the outer itself. It is given back at once, as the
        // function returns the pointer without a reference of its own.
        if (riid == IID_IDispatch && inner) {
            void* found = nullptr;
            if (SUCCEEDED(inner->QueryInterface(riid, &found)) && found) {
                static_cast<IUnknown*>(found)->Release();  // QueryInterface takes the reference again
                return found;
            }
        }
        return rt::Object::query(riid);
    }
};

TEST_F(InvokeAbiTest, CreateStdDispatchServesIDispatchFromTheTypeInfo) {
    rt::ComPtr<IUnknown> own;
    // Without an outer object the new one stands alone and answers for its own identity.
    ASSERT_EQ(S_OK, CreateStdDispatch(nullptr, static_cast<IAbi*>(object.get()), info.get(), own.put()));
    rt::ComPtr<IDispatch> disp;
    ASSERT_EQ(S_OK, own->QueryInterface(IID_IDispatch, disp.putVoid()));
    UINT count = 0;
    EXPECT_EQ(S_OK, disp->GetTypeInfoCount(&count));
    EXPECT_EQ(1u, count);
    rt::ComPtr<ITypeInfo> described;
    EXPECT_EQ(S_OK, disp->GetTypeInfo(0, LOCALE_USER_DEFAULT, described.put()));
    EXPECT_EQ(static_cast<ITypeInfo*>(info.get()), described.get());
    // There is a single type info, at index 0.
    EXPECT_EQ(DISP_E_BADINDEX, disp->GetTypeInfo(1, LOCALE_USER_DEFAULT, described.put()));

    late::Outcome digits = late::invoke(disp.get(), u"DIGITS", DISPATCH_METHOD,
                                        {rt::Variant(int32_t(4)), rt::Variant(int32_t(5)), rt::Variant(int32_t(6))});
    ASSERT_EQ(S_OK, digits.hr);
    EXPECT_EQ(456, digits.result.lVal);
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    // The interface id argument of Invoke is reserved and has to be IID_NULL; any other is refused
    // before the method is looked at.
    EXPECT_EQ(DISP_E_UNKNOWNINTERFACE,
              disp->Invoke(mNothing, IID_IDispatch, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr));
    EXPECT_EQ(S_OK, disp->Invoke(mNothing, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr))
        << "puArgErr may be null";
}

TEST_F(InvokeAbiTest, AnAggregatedStdDispatchTakesTheOuterObjectsIdentityAndLifetime) {
    // Declared outside the block so that it is still there when the last release destroys the
    // outer object.
    bool destroyed = false;
    {
        rt::ComPtr<Outer> outer = rt::make<Outer>();
        outer->destroyed = &destroyed;
        IUnknown* outerUnknown = outer.get();
        // The outer object keeps the inner one's own IUnknown and uses it to ask for IDispatch.
        ASSERT_EQ(S_OK, CreateStdDispatch(outerUnknown, static_cast<IAbi*>(object.get()), info.get(), outer->inner.put()));

        rt::ComPtr<IDispatch> disp;
        ASSERT_EQ(S_OK, outerUnknown->QueryInterface(IID_IDispatch, disp.putVoid()));
        rt::ComPtr<IUnknown> identity;
        ASSERT_EQ(S_OK, disp->QueryInterface(IID_IUnknown, identity.putVoid()));
        // Asking the dispatch interface for IUnknown must lead to the outer object, so that a
        // client sees one object and not two.
        EXPECT_EQ(outerUnknown, identity.get());
        // After these two resets disp is the only reference left from the test, so the outer
        // object lives on through it and goes when the block ends.
        outer.reset();
        identity.reset();
        EXPECT_FALSE(destroyed) << "the IDispatch holds the outer object";
        late::Outcome done = late::invoke(disp.get(), u"Nothing", DISPATCH_METHOD, {});
        EXPECT_EQ(S_OK, done.hr);
    }
    EXPECT_TRUE(destroyed);
}

}  // namespace
