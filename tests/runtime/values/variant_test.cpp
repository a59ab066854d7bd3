/*
 * Exercises the VARIANT C functions and the Variant class over the same storage, from byte layout
 * through clearing, copying and reading through references to conversion errors. The raw tests set
 * vt, then the union member it selects, then make the call. Object ownership is checked from
 * outside: CountingObject::live is noted first and compared later, so a lost or doubled release
 * shows as a wrong count, while deep copies of strings and arrays show as differing pointers. The
 * class tests then check that construction, copy, move, attach and detach leave each resource with
 * one owner.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "autort/safearray.h"
#include "tests/runtime/counting_object.hpp"
#include "tests/runtime/error_of.hpp"

namespace {

using rt::Variant;
using rt::test::CountingObject;
using rt::test::errorOf;

TEST(VariantAbi, LayoutIsTheDocumentedOne) {
    static_assert(sizeof(VARIANT) == 24);
    static_assert(offsetof(VARIANT, vt) == 0);
    static_assert(offsetof(VARIANT, lVal) == 8);
    static_assert(offsetof(VARIANT, brecVal) == 8);
    VARIANT v;
    // The DECIMAL starts at offset 0 and its wReserved word lies on vt, so this assignment wipes
    // the tag as well; vt has to be written after it.
    v.decVal = DECIMAL{};
    v.vt = VT_DECIMAL;
    EXPECT_EQ(v.decVal.wReserved, VT_DECIMAL) << "the DECIMAL's first word is vt";
    // wReserved, scale, sign and Hi32 take 2 + 1 + 1 + 4 = 8 bytes, which puts Lo64 where the
    // other payloads start.
    EXPECT_EQ(reinterpret_cast<char*>(&v.decVal.Lo64) - reinterpret_cast<char*>(&v), 8);
}

TEST(VariantApi, ClearFreesWhatTheVariantOwns) {
    const int before = CountingObject::live;
    VARIANT v;
    VariantInit(&v);
    EXPECT_EQ(v.vt, VT_EMPTY);

    v.vt = VT_DISPATCH;
    // The new object's single reference passes to the variant, so the one release made by
    // VariantClear destroys it and live returns to before.
    v.pdispVal = rt::test::newDispatch();
    EXPECT_EQ(CountingObject::live, before + 1);
    EXPECT_EQ(VariantClear(&v), S_OK);
    EXPECT_EQ(v.vt, VT_EMPTY);
    EXPECT_EQ(CountingObject::live, before);

    v.vt = VT_UNKNOWN;
    v.punkVal = nullptr;  // a null reference is fine
    EXPECT_EQ(VariantClear(&v), S_OK);

    v.vt = VT_BSTR;
    v.bstrVal = SysAllocString(u"x");
    EXPECT_EQ(VariantClear(&v), S_OK);  // the sanitizer run catches a leak here

    v.vt = VT_ARRAY | VT_VARIANT;
    v.parray = SafeArrayCreateVector(VT_VARIANT, 0, 1);
    VARIANT* elems;
    SafeArrayAccessData(v.parray, reinterpret_cast<void**>(&elems));
    elems[0].vt = VT_DISPATCH;
    elems[0].pdispVal = rt::test::newDispatch();
    // Accessing the data locks the array, and VariantClear refuses a locked array, so the access
    // must end before the clear below.
    SafeArrayUnaccessData(v.parray);
    EXPECT_EQ(VariantClear(&v), S_OK);
    EXPECT_EQ(CountingObject::live, before) << "array elements released";
}

TEST(VariantApi, ClearLeavesByReferenceTargetsAlone) {
    BSTR owned = SysAllocString(u"kept");
    VARIANT v;
    v.vt = VT_BYREF | VT_BSTR;
    // The variant only borrows the string here: clearing resets vt, and the BSTR stays with owned
    // until SysFreeString.
    v.pbstrVal = &owned;
    EXPECT_EQ(VariantClear(&v), S_OK);
    EXPECT_EQ(v.vt, VT_EMPTY);
    EXPECT_EQ(rt::fromBstr(owned), u"kept");
    SysFreeString(owned);
}

TEST(VariantApi, ClearRefusesBadTypesAndLockedArrays) {
    VARIANT v;
    v.vt = 0x0FFF;
    EXPECT_EQ(VariantClear(&v), DISP_E_BADVARTYPE);
    v.vt = VT_VARIANT;  // only valid by reference or in an array
    EXPECT_EQ(VariantClear(&v), DISP_E_BADVARTYPE);
    EXPECT_EQ(VariantClear(nullptr), E_INVALIDARG);

    v.vt = VT_ARRAY | VT_I4;
    v.parray = SafeArrayCreateVector(VT_I4, 0, 2);
    // The refusal has to come before anything is freed, so that after the unlock the same variant
    // can still be cleared in full.
    SafeArrayLock(v.parray);
    EXPECT_EQ(VariantClear(&v), DISP_E_ARRAYISLOCKED);
    EXPECT_EQ(v.vt, VT_ARRAY | VT_I4) << "nothing was cleared";
    SafeArrayUnlock(v.parray);
    EXPECT_EQ(VariantClear(&v), S_OK);
}

TEST(VariantApi, CopyIsDeep) {
    const int before = CountingObject::live;
    VARIANT src, dst;
    VariantInit(&src);
    VariantInit(&dst);

    src.vt = VT_BSTR;
    // Three bytes are one and a half UTF-16 units. A copy sized in whole characters would keep 2
    // bytes; one sized in bytes keeps all 3.
    src.bstrVal = SysAllocStringByteLen("abc", 3);  // odd byte length survives the copy
    ASSERT_EQ(VariantCopy(&dst, &src), S_OK);
    EXPECT_NE(dst.bstrVal, src.bstrVal);
    EXPECT_EQ(SysStringByteLen(dst.bstrVal), 3u);
    EXPECT_EQ(std::memcmp(dst.bstrVal, "abc", 3), 0);
    VariantClear(&src);

    // Copying over a destination frees what it held.
    auto obj = rt::make<CountingObject>();
    src.vt = VT_DISPATCH;
    // src borrows the pointer without an AddRef, so it is never cleared while it holds it; its tag
    // is simply overwritten later. The count goes from 1 to 2 with dst's copy and back to 1 when
    // dst is cleared.
    src.pdispVal = obj.get();
    ASSERT_EQ(VariantCopy(&dst, &src), S_OK);
    EXPECT_EQ(dst.vt, VT_DISPATCH);
    EXPECT_EQ(obj->refs(), 2u);
    VariantClear(&dst);
    EXPECT_EQ(obj->refs(), 1u);

    src.vt = VT_ARRAY | VT_BSTR;
    src.parray = SafeArrayCreateVector(VT_BSTR, 1, 2);
    // The vector has lower bound 1 and 2 elements, so index 2 is the last one; element 1 stays a
    // null string and is copied as such.
    LONG i = 2;
    rt::Bstr two(u"two");
    SafeArrayPutElement(src.parray, &i, two.get());
    ASSERT_EQ(VariantCopy(&dst, &src), S_OK);
    EXPECT_NE(dst.parray, src.parray);
    BSTR got = nullptr;
    // SafeArrayGetElement hands out a new string, which the caller frees.
    ASSERT_EQ(SafeArrayGetElement(dst.parray, &i, &got), S_OK);
    EXPECT_EQ(rt::fromBstr(got), u"two");
    SysFreeString(got);
    VariantClear(&src);
    VariantClear(&dst);

    src.vt = VT_DECIMAL;
    src.decVal.scale = 3;
    src.decVal.sign = DECIMAL_NEG;
    src.decVal.Hi32 = 7;
    src.decVal.Lo64 = 99;
    src.vt = VT_DECIMAL;
    ASSERT_EQ(VariantCopy(&dst, &src), S_OK);
    EXPECT_EQ(dst.vt, VT_DECIMAL);
    EXPECT_EQ(dst.decVal.scale, 3);
    EXPECT_EQ(dst.decVal.Hi32, 7u);
    EXPECT_EQ(dst.decVal.Lo64, 99u);
    // obj is still in scope, hence the one extra object.
    EXPECT_EQ(CountingObject::live, before + 1);
}

TEST(VariantApi, CopyToItselfAndBadSources) {
    VARIANT v;
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocString(u"same");
    // Clearing the destination first would free the very string that is about to be copied.
    EXPECT_EQ(VariantCopy(&v, &v), S_OK);
    EXPECT_EQ(rt::fromBstr(v.bstrVal), u"same");
    VARIANT bad;
    bad.vt = 0x7FF;
    // The source's tag is checked before the destination is cleared.
    EXPECT_EQ(VariantCopy(&v, &bad), DISP_E_BADVARTYPE);
    EXPECT_EQ(rt::fromBstr(v.bstrVal), u"same") << "destination untouched on failure";
    VariantClear(&v);
}

TEST(VariantApi, CopyIndReadsThroughReferences) {
    LONG n = 42;
    BSTR s = SysAllocString(u"ref");
    VARIANT inner;
    inner.vt = VT_R8;
    inner.dblVal = 2.5;
    struct Case {
        VARTYPE vt;
        void* ref;
    } cases[] = {{VT_BYREF | VT_I4, &n}, {VT_BYREF | VT_BSTR, &s}, {VT_BYREF | VT_VARIANT, &inner}};
    VARIANT out;
    VariantInit(&out);
    // out is reused, so each round also replaces the last result: I4, then a string, then R8. The
    // reference to a VARIANT yields the inner variant's own type.
    for (const Case& c : cases) {
        VARIANT r;
        r.vt = c.vt;
        r.byref = c.ref;
        ASSERT_EQ(VariantCopyInd(&out, &r), S_OK) << c.vt;
        EXPECT_FALSE(out.vt & VT_BYREF);
    }
    EXPECT_EQ(out.vt, VT_R8);
    VARIANT r;
    r.vt = VT_BYREF | VT_BSTR;
    r.pbstrVal = &s;
    ASSERT_EQ(VariantCopyInd(&out, &r), S_OK);
    EXPECT_NE(out.bstrVal, s) << "a copy, not the caller's string";
    EXPECT_EQ(rt::fromBstr(out.bstrVal), u"ref");
    VariantClear(&out);

    VARIANT inPlace;
    inPlace.vt = VT_BYREF | VT_I4;
    inPlace.plVal = &n;
    // The pointer and the result share the same union bytes, so the 42 must be fetched before lVal
    // overwrites plVal.
    ASSERT_EQ(VariantCopyInd(&inPlace, &inPlace), S_OK);
    EXPECT_EQ(inPlace.vt, VT_I4);
    EXPECT_EQ(inPlace.lVal, 42);

    VARIANT null;
    null.vt = VT_BYREF | VT_I4;
    null.plVal = nullptr;
    EXPECT_EQ(VariantCopyInd(&out, &null), E_INVALIDARG);
    SysFreeString(s);
}

TEST(VariantClass, OwnsCopiesAndMoves) {
    const int before = CountingObject::live;
    {
        Variant a(u"text");
        Variant b = a;
        EXPECT_NE(a.bstrVal, b.bstrVal);
        Variant c = std::move(a);
        EXPECT_TRUE(a.isEmpty());
        EXPECT_EQ(c.toString(), u"text");
        b = c;
        // b already holds a string of its own here, which the move has to free.
        b = std::move(c);
        EXPECT_TRUE(c.isEmpty());

        Variant obj(static_cast<IUnknown*>(rt::test::newDispatch()));
        obj.pdispVal->Release();  // the variant holds its own reference
        EXPECT_EQ(obj.type(), VT_DISPATCH);
        EXPECT_TRUE(obj.toObject());
        Variant copy = obj;
        // live counts objects, not references: the copy adds a reference to the same object.
        EXPECT_EQ(CountingObject::live, before + 1);
    }
    EXPECT_EQ(CountingObject::live, before);

    // A null object keeps its object type instead of becoming empty.
    Variant nothing(static_cast<IUnknown*>(nullptr));
    EXPECT_EQ(nothing.type(), VT_DISPATCH);
    EXPECT_FALSE(nothing.toObject());
}

TEST(VariantClass, KindsOfTheConstructors) {
    EXPECT_EQ(Variant().type(), VT_EMPTY);
    EXPECT_EQ(Variant(1.5).type(), VT_R8);
    EXPECT_EQ(Variant(int32_t(7)).type(), VT_I4);
    EXPECT_EQ(Variant(int16_t(7)).type(), VT_I2);
    EXPECT_EQ(Variant(true).boolVal, VARIANT_TRUE);
    EXPECT_EQ(Variant(false).boolVal, VARIANT_FALSE);
    EXPECT_TRUE(Variant::null().isNull());
    // A missing argument is an error variant with this particular code; another code, such as 5,
    // does not count.
    EXPECT_TRUE(Variant::error(DISP_E_PARAMNOTFOUND).isMissing());
    EXPECT_FALSE(Variant::error(5).isMissing());
    EXPECT_EQ(Variant(rt::String(u"s")).type(), VT_BSTR);
}

TEST(VariantClass, AttachDetachPut) {
    VARIANT raw;
    raw.vt = VT_BSTR;
    raw.bstrVal = SysAllocString(u"adopted");
    // Attaching empties raw, so the string never has two owners; detach is the reverse and leaves
    // the caller to clear the result.
    Variant v = Variant::attach(raw);
    EXPECT_EQ(raw.vt, VT_EMPTY);
    EXPECT_EQ(v.toString(), u"adopted");
    VARIANT out = v.detach();
    EXPECT_TRUE(v.isEmpty());
    VariantClear(&out);

    VARIANT* slot = v.put();
    slot->vt = VT_I4;
    slot->lVal = 3;
    EXPECT_EQ(v.toInt32(), 3);
}

TEST(VariantClass, ConversionsRaisePlatformErrors) {
    EXPECT_EQ(Variant(u" 12.5 ").toDouble(), 12.5);
    EXPECT_EQ(Variant(u"2.5").toInt32(), 2);
    EXPECT_TRUE(Variant(u"true").toBool());
    EXPECT_EQ(Variant(true).toString(), u"True");
    EXPECT_EQ(Variant(int32_t(-3)).toString(), u"-3");
    EXPECT_EQ(Variant().toString(), u"");

    // 13 is raised for a value that cannot be read as the target, 6 for one that is out of range:
    // 3e9 exceeds 2147483647, and 1e999 is a well-formed number beyond R8.
    EXPECT_EQ(errorOf([] { Variant(u"abc").toDouble(); }), 13);
    EXPECT_EQ(errorOf([] { Variant(3e9).toInt32(); }), 6);
    EXPECT_EQ(errorOf([] { Variant::null().toString(); }), 13);
    EXPECT_EQ(errorOf([] { Variant(u"1e999").toDouble(); }), 6);

    LONG n = 5;
    VARIANT ref;
    ref.vt = VT_BYREF | VT_I4;
    ref.plVal = &n;
    EXPECT_EQ(reinterpret_cast<Variant&>(ref).toString(), u"5");
}

}  // namespace
