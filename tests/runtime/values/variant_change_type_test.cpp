/*
 * Checks VariantChangeType, mostly through tables and otherwise through direct calls. A table row
 * gives a name, a source value, a target kind and either the value wanted (ok) or the failure code
 * wanted (fails), and runConversions receives the whole list. Small builders such as i4, r8 and cy
 * make the values, so a row reads as source to result. Direct calls serve where a row is not
 * enough: bad arguments, the array a copy points to, and what the destination holds or releases
 * after a call, for which CountingObject's live count is compared before and after.
 */
#include <cmath>
#include <limits>

#include "conversion_table.hpp"
#include "tests/runtime/counting_object.hpp"

namespace {

using namespace rt::test;
using rt::Variant;

constexpr HRESULT kOverflow = DISP_E_OVERFLOW;
constexpr HRESULT kMismatch = DISP_E_TYPEMISMATCH;

// Pairs a value at the edge with the next one past it. Keeping the bits between signed and
// unsigned is not symmetrical: UI2 to I2 and I4 to UI4 reinterpret (32768 becomes -32768, -1
// becomes 4294967295), but UI4 to I4 and UI8 to I8 check the range, so one rule for equal widths
// would break rows here. The casts to 64 bits come before the +1 or -1 because the 32-bit sum
// would overflow in C++ itself.
TEST(VariantChangeType, IntegerRangesAtTheirEdges) {
    runConversions({
        ok("I1 max", i4(127), VT_I1, i1(127)),
        fails("I1 one past max", i4(128), VT_I1, kOverflow),
        ok("I1 min", i4(-128), VT_I1, i1(-128)),
        fails("I1 one past min", i4(-129), VT_I1, kOverflow),
        ok("UI1 max", i2(255), VT_UI1, ui1(255)),
        fails("UI1 one past max", i2(256), VT_UI1, kOverflow),
        fails("negative into UI1", i2(-1), VT_UI1, kOverflow),
        ok("I2 max from UI2", ui2(32767), VT_I2, i2(32767)),
        ok("UI2 to I2 keeps the bits", ui2(32768), VT_I2, i2(-32768)),
        fails("I2 one past max from UI4", ui4(32768), VT_I2, kOverflow),
        fails("I2 one past min", i4(-32769), VT_I2, kOverflow),
        ok("UI2 max", i4(65535), VT_UI2, ui2(65535)),
        fails("UI2 one past max", i4(65536), VT_UI2, kOverflow),
        ok("I4 to UI4 keeps the bits", i4(-1), VT_UI4, ui4(4294967295.0L)),
        fails("negative I8 into UI4", i8(-1), VT_UI4, kOverflow),
        ok("I4 max from UI4", ui4(2147483647), VT_I4, i4(2147483647)),
        fails("I4 one past max from UI4", ui4(2147483648.0L), VT_I4, kOverflow),
        ok("I4 min from I8", i8(INT32_MIN), VT_I4, i4(INT32_MIN)),
        fails("I4 one past min from I8", i8(int64_t(INT32_MIN) - 1), VT_I4, kOverflow),
        ok("INT like I4", i8(INT32_MAX), VT_INT, ofKind(VT_INT, INT32_MAX)),
        fails("UINT one past max", i8(int64_t(UINT32_MAX) + 1), VT_UINT, kOverflow),
        ok("I8 max from UI8", ui8(INT64_MAX), VT_I8, i8(INT64_MAX)),
        fails("I8 one past max from UI8", ui8(uint64_t(INT64_MAX) + 1), VT_I8, kOverflow),
        fails("negative into UI8", i8(-1), VT_UI8, kOverflow),
        ok("UI8 max from itself as text", str(u"18446744073709551615"), VT_UI8, ui8(UINT64_MAX)),
        ok("UI1 to I8 widens", ui1(200), VT_I8, i8(200)),
    });
}

// The value is rounded first and checked against the range afterwards, and ties go to the even
// neighbour. So 2147483647.5 becomes 2147483648 and overflows, while -2147483648.5 becomes the
// even -2147483648 and fits; -0.5 becomes 0 and fits an unsigned kind, while -0.51 becomes -1 and
// does not.
TEST(VariantChangeType, FloatToIntegerRoundsHalfToEven) {
    // Near 2^64 doubles are 2048 apart, so 18446744073709549568 is the last one that fits UI8. At
    // 2^63 the I8 range is lopsided: the negative value is its minimum, the positive one is past
    // its maximum. NaN and infinity report overflow, not a type mismatch.
    runConversions({
        ok("0.5", r8(0.5), VT_I4, i4(0)),
        ok("1.5", r8(1.5), VT_I4, i4(2)),
        ok("2.5", r8(2.5), VT_I4, i4(2)),
        ok("2.5000000001", r8(2.5000000001), VT_I4, i4(3)),
        ok("-0.5", r8(-0.5), VT_I4, i4(0)),
        ok("-1.5", r8(-1.5), VT_I4, i4(-2)),
        ok("-2.5", r8(-2.5), VT_I2, i2(-2)),
        ok("R4 3.5", r4(3.5f), VT_I2, i2(4)),
        ok("I4 max", r8(2147483647.0), VT_I4, i4(INT32_MAX)),
        ok("I4 max minus a half rounds to even", r8(2147483646.5), VT_I4, i4(2147483646)),
        fails("I4 max plus a half rounds past max", r8(2147483647.5), VT_I4, kOverflow),
        ok("I4 min minus a half rounds to even", r8(-2147483648.5), VT_I4, i4(INT32_MIN)),
        fails("I4 one past min", r8(-2147483649.0), VT_I4, kOverflow),
        ok("-0.5 into unsigned is 0", r8(-0.5), VT_UI1, ui1(0)),
        fails("-0.51 into unsigned", r8(-0.51), VT_UI1, kOverflow),
        ok("UI1 254.5", r8(254.5), VT_UI1, ui1(254)),
        fails("UI1 255.5", r8(255.5), VT_UI1, kOverflow),
        fails("I8 2^63", r8(9223372036854775808.0), VT_I8, kOverflow),
        ok("I8 -2^63", r8(-9223372036854775808.0), VT_I8, i8(INT64_MIN)),
        ok("UI8 largest double below 2^64", r8(18446744073709549568.0), VT_UI8, ui8(18446744073709549568ull)),
        fails("UI8 2^64", r8(18446744073709551616.0), VT_UI8, kOverflow),
        fails("NaN", r8(std::nan("")), VT_I4, kOverflow),
        fails("infinity", r8(INFINITY), VT_I8, kOverflow),
        ok("DATE 2.5", date(2.5), VT_I4, i4(2)),
    });
}

// A finite double too large for a float overflows, but an infinity passes through as one, and
// 1e-50, below the smallest float, becomes zero without an error. Widening 0.1f keeps the float's
// own error, so the wanted value is double(0.1f) and not 0.1.
TEST(VariantChangeType, FloatingTargets) {
    // The exact float maximum, as a double, must still convert; a range check that excludes its
    // own limit would fail that row.
    const float fmax = std::numeric_limits<float>::max();
    runConversions({
        ok("I4 to R8", i4(-7), VT_R8, r8(-7)),
        ok("I8 max to R8", i8(INT64_MAX), VT_R8, r8(9223372036854775807.0)),
        ok("UI8 max to R4", ui8(UINT64_MAX), VT_R4, r4(18446744073709551616.0f)),
        ok("R4 max from R8", r8(double(fmax)), VT_R4, r4(fmax)),
        fails("R4 past max", r8(3.5e38), VT_R4, kOverflow),
        fails("R4 past negative max", r8(-3.5e38), VT_R4, kOverflow),
        ok("R4 underflow is zero", r8(1e-50), VT_R4, r4(0)),
        ok("R4 to R8 widens exactly", r4(0.1f), VT_R8, r8(double(0.1f))),
        ok("R8 infinity to R4 stays infinite", r8(INFINITY), VT_R4, r4(INFINITY)),
        ok("BOOL True", boolean(true), VT_R8, r8(-1)),
        ok("BOOL False", boolean(false), VT_R4, r4(0)),
        ok("EMPTY", Variant(), VT_R8, r8(0)),
        fails("NULL", Variant::null(), VT_R8, kMismatch),
        fails("ERROR", Variant::error(DISP_E_PARAMNOTFOUND), VT_R8, kMismatch),
        ok("DATE to R8", date(36526.25), VT_R8, r8(36526.25)),
    });
}

// The test for True is against zero with no rounding first, so 0.1 and the smallest CY, 0.0001,
// are True, while -0 and a DECIMAL with sign and scale but zero digits are False. True is -1 as a
// number. In an unsigned kind it becomes all bits set, although an integer -1 into UI1 overflows;
// as a CY it is -1 times 10000.
TEST(VariantChangeType, BooleanTargetsAndSources) {
    runConversions({
        ok("I4 0", i4(0), VT_BOOL, boolean(false)),
        ok("I4 5", i4(5), VT_BOOL, boolean(true)),
        ok("R8 0.1", r8(0.1), VT_BOOL, boolean(true)),
        ok("R8 -0", r8(-0.0), VT_BOOL, boolean(false)),
        ok("CY smallest", cy(1), VT_BOOL, boolean(true)),
        ok("DEC zero with scale", dec(true, 5, 0, 0), VT_BOOL, boolean(false)),
        ok("EMPTY", Variant(), VT_BOOL, boolean(false)),
        fails("NULL", Variant::null(), VT_BOOL, kMismatch),
        ok("True to I2", boolean(true), VT_I2, i2(-1)),
        ok("True to I8", boolean(true), VT_I8, i8(-1)),
        ok("True to UI1 is all bits", boolean(true), VT_UI1, ui1(255)),
        ok("True to UI2 is all bits", boolean(true), VT_UI2, ui2(65535)),
        ok("True to UI4 is all bits", boolean(true), VT_UI4, ui4(4294967295.0L)),
        ok("False to UI4", boolean(false), VT_UI4, ui4(0)),
        ok("True to CY", boolean(true), VT_CY, cy(-10000)),
        ok("True to DEC", boolean(true), VT_DECIMAL, dec(true, 0, 0, 1)),
        ok("True to DATE", boolean(true), VT_DATE, date(-1)),
    });
}

// Empty stands for zero or empty text, but Null gives no value: it converts to Null or Empty and
// is a mismatch for the others tried. An error code converts to its own kind and not to a number
// or text. Going to Null or Empty succeeds from an ordinary number and drops it.
TEST(VariantChangeType, EmptyNullAndErrorKinds) {
    runConversions({
        ok("EMPTY to I4", Variant(), VT_I4, i4(0)),
        ok("EMPTY to UI8", Variant(), VT_UI8, ui8(0)),
        ok("EMPTY to BSTR", Variant(), VT_BSTR, str(u"")),
        ok("EMPTY to DATE", Variant(), VT_DATE, date(0)),
        ok("EMPTY to NULL", Variant(), VT_NULL, Variant::null()),
        ok("NULL to NULL", Variant::null(), VT_NULL, Variant::null()),
        ok("NULL to EMPTY", Variant::null(), VT_EMPTY, Variant()),
        fails("NULL to I4", Variant::null(), VT_I4, kMismatch),
        fails("NULL to BSTR", Variant::null(), VT_BSTR, kMismatch),
        fails("NULL to DISPATCH", Variant::null(), VT_DISPATCH, kMismatch),
        ok("I4 to NULL", i4(1), VT_NULL, Variant::null()),
        ok("I4 to EMPTY", i4(1), VT_EMPTY, Variant()),
        ok("ERROR to ERROR", Variant::error(5), VT_ERROR, Variant::error(5)),
        fails("I4 to ERROR", i4(5), VT_ERROR, kMismatch),
        fails("ERROR to I4", Variant::error(5), VT_I4, kMismatch),
        fails("ERROR to BSTR", Variant::error(5), VT_BSTR, kMismatch),
        fails("EMPTY to DISPATCH", Variant(), VT_DISPATCH, kMismatch),
        fails("I4 to UNKNOWN", i4(1), VT_UNKNOWN, kMismatch),
    });
}

// The target must be a kind a value can be converted to, so VT_VARIANT, a by-reference kind,
// VT_VOID and an unknown number are all refused with DISP_E_BADVARTYPE, and a null pointer with
// E_INVALIDARG.
TEST(VariantChangeType, BadKindsAndArguments) {
    Variant src = i4(1);
    Variant dst;
    EXPECT_EQ(VariantChangeType(&dst, &src, 0, VT_VARIANT), DISP_E_BADVARTYPE);
    EXPECT_EQ(VariantChangeType(&dst, &src, 0, VT_BYREF | VT_I4), DISP_E_BADVARTYPE);
    EXPECT_EQ(VariantChangeType(&dst, &src, 0, 0x7FF), DISP_E_BADVARTYPE);
    EXPECT_EQ(VariantChangeType(&dst, &src, 0, VT_VOID), DISP_E_BADVARTYPE);
    EXPECT_EQ(VariantChangeType(nullptr, &src, 0, VT_I4), E_INVALIDARG);
    EXPECT_EQ(VariantChangeType(&dst, nullptr, 0, VT_I4), E_INVALIDARG);
    VARIANT bad;
    bad.vt = 0x7FF;
    // An unknown kind in the source is refused too, even though the target is an ordinary one. dst
    // must still be empty after the whole run of failures.
    EXPECT_EQ(VariantChangeType(&dst, &bad, 0, VT_I4), DISP_E_BADVARTYPE);
    EXPECT_TRUE(dst.isEmpty());
}

// Arrays convert just to their own exact kind; a different element kind is a mismatch, not an
// element-by-element conversion.
TEST(VariantChangeType, ArraysAreCopiedButNeverConverted) {
    Variant arr;
    arr.vt = VT_ARRAY | VT_I4;
    arr.parray = SafeArrayCreateVector(VT_I4, 0, 3);
    Variant dst;
    EXPECT_EQ(VariantChangeType(&dst, &arr, 0, VT_BSTR), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(VariantChangeType(&dst, &arr, 0, VT_ARRAY | VT_BSTR), DISP_E_TYPEMISMATCH);
    ASSERT_EQ(VariantChangeType(&dst, &arr, 0, VT_ARRAY | VT_I4), S_OK);
    // The copy has to be a separate SAFEARRAY, so that arr and dst do not hold one array between
    // them.
    EXPECT_NE(dst.parray, arr.parray);
}

// The references hold bare addresses, so the locals they point at have to stay alive until
// runConversions returns.
TEST(VariantChangeType, ReadsThroughReferences) {
    LONG n = 42;
    double d = 2.5;
    BSTR s = SysAllocString(u" 7 ");
    // Negative sign, scale 1 and digits 15 make -1.5.
    DECIMAL decimal = dec(true, 1, 0, 15).decVal;
    VARIANT inner;
    inner.vt = VT_R8;
    inner.dblVal = 3.5;
    VARIANT innerRef;
    innerRef.vt = VT_BYREF | VT_R8;
    innerRef.pdblVal = &d;
    // Builds a by-reference Variant over p without taking ownership. The cast is needed because
    // OR-ing the flag in gives an int.
    auto ref = [](VARTYPE vt, void* p) {
        Variant v;
        v.vt = VARTYPE(VT_BYREF | vt);
        v.byref = p;
        return v;
    };
    // The value is fetched first and then converted by the usual rules, so 3.5 behind a VARIANT
    // reference rounds to the even 4. innerRef takes two steps, VARIANT to R8 reference to 2.5.
    // Asking for the same kind strips the reference. A null reference is an invalid argument, not
    // a mismatch.
    runConversions({
        ok("I4 by reference", ref(VT_I4, &n), VT_BSTR, str(u"42")),
        ok("R8 by reference", ref(VT_R8, &d), VT_I4, i4(2)),
        ok("BSTR by reference", ref(VT_BSTR, &s), VT_I2, i2(7)),
        ok("DECIMAL by reference", ref(VT_DECIMAL, &decimal), VT_R8, r8(-1.5)),
        ok("VARIANT by reference", ref(VT_VARIANT, &inner), VT_I4, i4(4)),
        ok("reference inside a VARIANT reference", ref(VT_VARIANT, &innerRef), VT_R4, r4(2.5f)),
        ok("same kind is a by-value copy", ref(VT_I4, &n), VT_I4, i4(42)),
        fails("null reference", ref(VT_I4, nullptr), VT_BSTR, E_INVALIDARG),
    });
    // The by-reference Variant did not own the string, so it is freed here, after the table has
    // run.
    SysFreeString(s);
}

// Source and destination are one VARIANT, so the new value must be complete before the old one is
// cleared: the text is still being read while the number is made, and a failure must leave it
// whole. "123" does not read as a date, which provides that failure.
TEST(VariantChangeType, InPlaceConversionFreesTheOldValue) {
    Variant v = str(u"123");
    ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_I4), S_OK);  // the sanitizer run sees a leak otherwise
    EXPECT_EQ(describe(v), "I4 123");
    ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_BSTR), S_OK);
    EXPECT_EQ(describe(v), "BSTR '123'");
    ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_BSTR), S_OK);
    EXPECT_EQ(describe(v), "BSTR '123'");
    EXPECT_EQ(VariantChangeType(&v, &v, 0, VT_DATE), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(describe(v), "BSTR '123'") << "a failed conversion keeps the value";

    LONG n = 9;
    VARIANT ref;
    ref.vt = VT_BYREF | VT_I4;
    ref.plVal = &n;
    // Converting a reference in place replaces the reference by a value of the new kind. The LONG
    // it pointed to belongs to the caller and is neither changed nor freed.
    ASSERT_EQ(VariantChangeType(&ref, &ref, 0, VT_R8), S_OK);
    EXPECT_EQ(ref.vt, VT_R8);
    EXPECT_EQ(ref.dblVal, 9.0);
    EXPECT_EQ(n, 9) << "the referenced value is left alone";

    // Converting into a destination that holds an object releases it.
    const int before = CountingObject::live;
    Variant holder(static_cast<IUnknown*>(newDispatch()));
    // Gives back the reference that came with the new object, so that holder has the last one. The
    // conversion to text must then release it, or the live count would stay one above before.
    holder.pdispVal->Release();
    Variant src = i4(1);
    ASSERT_EQ(VariantChangeType(&holder, &src, 0, VT_BSTR), S_OK);
    EXPECT_EQ(CountingObject::live, before);
}

}  // namespace
