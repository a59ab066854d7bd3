// VariantChangeType's documented rules between kinds: a signed and an unsigned integer of one
// width keep the bits, a VT_BOOL converts as the 16-bit integer it holds, any value but an array
// becomes VT_EMPTY or VT_NULL, byte arrays and text convert byte for byte; VariantCopy's codes.
#include <cstring>

#include "conversion_table.hpp"
#include "tests/runtime/counting_object.hpp"

namespace {

using namespace rt::test;
using rt::Variant;

constexpr HRESULT kOverflow = DISP_E_OVERFLOW;
constexpr HRESULT kMismatch = DISP_E_TYPEMISMATCH;

// Builds an array variant of n elements. The count is in elements, not bytes: two VT_I2 elements
// read four bytes from data. With dims 2 the second dimension has length 1, so the total stays n
// and the copy below still fills the array exactly.
Variant bytes(const void* data, ULONG n, UINT dims = 1, VARTYPE element = VT_UI1) {
    SAFEARRAYBOUND b[2] = {{n, 0}, {1, 0}};
    Variant v;
    v.vt = VT_ARRAY | element;
    v.parray = SafeArrayCreate(element, dims, b);
    // An empty array is made from a null data pointer, which memcpy must not be given.
    if (n) std::memcpy(v.parray->pvData, data, n * v.parray->cbElements);
    return v;
}

TEST(VariantKindChange, SignChangesOfOneWidthKeepTheBits) {
    // The value is reread, not converted: -1 in eight bits is 0xFF, hence 255, and INT32_MIN is
    // 0x80000000, hence 2147483648. The rule has limits that the failing rows hold in place:
    // VT_UI4 to VT_I4 is range-checked although VT_I4 to VT_UI4 is not, and between the 64-bit
    // kinds both directions are checked.
    runConversions({
        ok("I1 -1 to UI1", i1(-1), VT_UI1, ui1(255)),
        ok("UI1 128 to I1", ui1(128), VT_I1, i1(-128)),
        ok("I2 -1 to UI2", i2(-1), VT_UI2, ui2(65535)),
        ok("UI2 65535 to I2", ui2(65535), VT_I2, i2(-1)),
        ok("I4 min to UI4", i4(INT32_MIN), VT_UI4, ui4(2147483648.0L)),
        ok("INT -1 to UINT", ofKind(VT_INT, -1), VT_UINT, ofKind(VT_UINT, 4294967295.0L)),
        ok("I4 -2 to UINT", i4(-2), VT_UINT, ofKind(VT_UINT, 4294967294.0L)),
        // Other changes of sign are range-checked.
        fails("UI4 past I4 max", ui4(4294967295.0L), VT_I4, kOverflow),
        fails("I1 -1 to UI2", i1(-1), VT_UI2, kOverflow),
        fails("I2 -1 to UI1", i2(-1), VT_UI1, kOverflow),
        fails("I8 -1 to UI8", i8(-1), VT_UI8, kOverflow),
        fails("UI8 max to I8", ui8(UINT64_MAX), VT_I8, kOverflow),
    });
}

TEST(VariantKindChange, ABooleanConvertsAsTheShortItHolds) {
    // True is stored as -1, all sixteen bits set, which is why it reads as "-1" in text and 65535
    // in VT_UI2. A stored 1 is not normalised to -1, even by a conversion to VT_BOOL, and 300
    // overflows VT_UI1 like any short above 255. Words appear in the text when VARIANT_ALPHABOOL
    // asks for them.
    runConversions({
        ok("1 to I4", rawBool(1), VT_I4, i4(1)),
        ok("1 to UI1", rawBool(1), VT_UI1, ui1(1)),
        ok("1 to R8", rawBool(1), VT_R8, r8(1)),
        ok("1 to CY", rawBool(1), VT_CY, cy(10000)),
        ok("1 to DATE", rawBool(1), VT_DATE, date(1)),
        ok("1 to BSTR", rawBool(1), VT_BSTR, str(u"1")),
        ok("1 to BSTR with words", rawBool(1), VT_BSTR, str(u"True"), VARIANT_ALPHABOOL),
        ok("True to BSTR", boolean(true), VT_BSTR, str(u"-1")),
        ok("True to UI2 keeps the bits", boolean(true), VT_UI2, ui2(65535)),
        ok("1 to BOOL stays 1", rawBool(1), VT_BOOL, rawBool(1)),
        ok("300 to I2", rawBool(300), VT_I2, i2(300)),
        fails("300 to UI1", rawBool(300), VT_UI1, kOverflow),
    });
}

TEST(VariantKindChange, AnyValueButAnArrayBecomesNothingOrNull) {
    // Taken before the object exists, so the comparison at the end shows whether a conversion kept
    // a reference to it.
    const int before = CountingObject::live;
    auto object = rt::make<CountingObject>(Variant(int32_t(5)));
    Variant holder(static_cast<IUnknown*>(static_cast<IDispatch*>(object.get())));
    runConversions({
        ok("R8 to EMPTY", r8(2.5), VT_EMPTY, Variant()),
        ok("DATE to NULL", date(3), VT_NULL, Variant::null()),
        ok("CY to NULL", cy(1), VT_NULL, Variant::null()),
        ok("DECIMAL to EMPTY", dec(false, 2, 0, 5), VT_EMPTY, Variant()),
        ok("BOOL to EMPTY", boolean(true), VT_EMPTY, Variant()),
        ok("BSTR to NULL", str(u"text"), VT_NULL, Variant::null()),
        ok("ERROR to EMPTY", Variant::error(DISP_E_PARAMNOTFOUND), VT_EMPTY, Variant()),
        ok("object to EMPTY", holder, VT_EMPTY, Variant()),
        ok("object to NULL", holder, VT_NULL, Variant::null()),
        fails("array to EMPTY", bytes("ab", 2), VT_EMPTY, kMismatch),
    });
    EXPECT_EQ(object->invokes, 0) << "the object's value is not asked for";
    // Both the variant and the smart pointer hold the object, so both must let go before the live
    // count can fall back.
    holder.clear();
    object.reset();
    EXPECT_EQ(CountingObject::live, before);
}

TEST(VariantKindChange, ByteArraysAndTextConvertByteForByte) {
    // The UTF-16 code units of "AB" in little-endian order, so the bytes can become a string
    // without any translation.
    const char ab[] = {'A', 0, 'B', 0};
    const char16_t text[] = u"AB";
    Variant odd;
    odd.vt = VT_BSTR;
    // Three bytes are one and a half UTF-16 units. Code that measured the string in characters
    // would lose the last byte, so the checks below compare byte lengths.
    odd.bstrVal = SysAllocStringByteLen("xyz", 3);
    // Text comes from one-dimensional VT_UI1 arrays; another element kind or a second dimension is
    // a mismatch, even when the bytes are the same.
    runConversions({
        ok("UI1 array to BSTR", bytes(ab, 4), VT_BSTR, str(text)),
        ok("empty UI1 array to BSTR", bytes(nullptr, 0), VT_BSTR, str(u"")),
        fails("two-dimensional UI1 array to BSTR", bytes(ab, 2, 2), VT_BSTR, kMismatch),
        fails("I2 array to BSTR", bytes(ab, 2, 1, VT_I2), VT_BSTR, kMismatch),
        fails("UI1 array to I4", bytes(ab, 4), VT_I4, kMismatch),
        fails("BSTR to I2 array", str(u"AB"), VT_ARRAY | VT_I2, kMismatch),
    });
    Variant dst;
    ASSERT_EQ(VariantChangeType(&dst, &odd, 0, VT_ARRAY | VT_UI1), S_OK);
    ASSERT_EQ(dst.vt, VT_ARRAY | VT_UI1);
    EXPECT_EQ(dst.parray->rgsabound[0].cElements, 3u);
    EXPECT_EQ(std::memcmp(dst.parray->pvData, "xyz", 3), 0);
    Variant back;
    ASSERT_EQ(VariantChangeType(&back, &dst, 0, VT_BSTR), S_OK);
    EXPECT_EQ(SysStringByteLen(back.bstrVal), 3u) << "an odd byte count survives the round trip";
    // A null BSTR counts as an empty string: the result is a real array with zero elements, not a
    // null array pointer.
    Variant none;
    none.vt = VT_BSTR;
    none.bstrVal = nullptr;
    ASSERT_EQ(VariantChangeType(&dst, &none, 0, VT_ARRAY | VT_UI1), S_OK);
    EXPECT_EQ(dst.parray->rgsabound[0].cElements, 0u);

    // Starts as a non-null marker, so the null seen afterwards proves that the failing call wrote
    // to its out parameter.
    BSTR out = reinterpret_cast<BSTR>(1);
    EXPECT_EQ(BstrFromVector(nullptr, &out), E_INVALIDARG);
    EXPECT_EQ(out, nullptr);
    SAFEARRAY* psa = nullptr;
    EXPECT_EQ(VectorFromBstr(nullptr, nullptr), E_INVALIDARG);
    ASSERT_EQ(VectorFromBstr(odd.bstrVal, &psa), S_OK);
    VARTYPE vt;
    SafeArrayGetVartype(psa, &vt);
    EXPECT_EQ(vt, VT_UI1);
    // This array was returned through a bare pointer and no variant holds it, so it is freed by
    // hand.
    SafeArrayDestroy(psa);
}

TEST(VariantKindChange, CopyReportsABadKindEvenOntoItselfAndCopiesANullString) {
    // A plain VARIANT has no destructor, so nothing tries to clear the invalid kind at the end of
    // the test.
    VARIANT bad;
    VariantInit(&bad);
    bad.vt = 0x7FF;
    // Source and destination are the same here, so the kind has to be checked before any shortcut
    // for copying onto itself. The valid value below takes the same path and must come through
    // unchanged.
    EXPECT_EQ(VariantCopy(&bad, &bad), DISP_E_BADVARTYPE);
    Variant fine = i4(3);
    EXPECT_EQ(VariantCopy(&fine, &fine), S_OK);
    EXPECT_EQ(fine.lVal, 3);

    Variant none;
    none.vt = VT_BSTR;
    none.bstrVal = nullptr;
    Variant copy;
    ASSERT_EQ(VariantCopy(&copy, &none), S_OK);
    EXPECT_EQ(copy.vt, VT_BSTR);
    ASSERT_NE(copy.bstrVal, nullptr) << "the copy owns an empty string";
    EXPECT_EQ(SysStringLen(copy.bstrVal), 0u);
}

}  // namespace
