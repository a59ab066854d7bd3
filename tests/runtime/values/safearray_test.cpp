/*
 * Checks one-dimensional SAFEARRAYs on three levels: the bytes of the descriptor and of the block
 * in front of it, the C functions for bounds, locks and elements, and the C++ classes on top.
 * Objects that count their live instances and references show when an array takes or gives up
 * ownership. Most arrays here are raw pointers, so a test has to undo its locks and destroy them
 * itself. The class tests get error numbers from errorOf, where the C functions return an HRESULT.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "autort/safearray.hpp"
#include "tests/runtime/counting_object.hpp"
#include "tests/runtime/error_of.hpp"

namespace {

using rt::Variant;
using rt::test::CountingObject;
using rt::test::errorOf;

// Reads the element type from the 4 bytes directly before the descriptor. Only meaningful when
// FADF_HAVEVARTYPE is set; interface arrays keep their IID in that space.
VARTYPE storedVartype(SAFEARRAY* psa) {
    uint32_t vt;
    std::memcpy(&vt, reinterpret_cast<char*>(psa) - 4, 4);
    return VARTYPE(vt);
}

TEST(SafeArrayAbi, LayoutAndFeatures) {
    // The offsets are those of a 64-bit build: cLocks ends at byte 12, and 4 bytes of padding
    // bring pvData to a multiple of 8.
    static_assert(offsetof(SAFEARRAY, cDims) == 0);
    static_assert(offsetof(SAFEARRAY, fFeatures) == 2);
    static_assert(offsetof(SAFEARRAY, cbElements) == 4);
    static_assert(offsetof(SAFEARRAY, cLocks) == 8);
    static_assert(offsetof(SAFEARRAY, pvData) == 16);
    static_assert(offsetof(SAFEARRAY, rgsabound) == 24);

    // Each type carries either FADF_HAVEVARTYPE or FADF_HAVEIID, which tells what lies in front of
    // the descriptor. SafeArrayGetVartype has to answer for both sorts.
    struct Case {
        VARTYPE vt;
        ULONG size;
        USHORT features;
    } cases[] = {
        {VT_VARIANT, 24, FADF_HAVEVARTYPE | FADF_VARIANT},
        {VT_BSTR, 8, FADF_HAVEVARTYPE | FADF_BSTR},
        {VT_I4, 4, FADF_HAVEVARTYPE},
        {VT_UI1, 1, FADF_HAVEVARTYPE},
        {VT_R8, 8, FADF_HAVEVARTYPE},
        {VT_DECIMAL, 16, FADF_HAVEVARTYPE},
        {VT_UNKNOWN, 8, FADF_HAVEIID | FADF_UNKNOWN},
        {VT_DISPATCH, 8, FADF_HAVEIID | FADF_DISPATCH},
    };
    for (const Case& c : cases) {
        SAFEARRAY* psa = SafeArrayCreateVector(c.vt, 0, 3);
        ASSERT_NE(psa, nullptr) << c.vt;
        EXPECT_EQ(psa->cDims, 1);
        EXPECT_EQ(psa->cbElements, c.size) << c.vt;
        EXPECT_EQ(psa->fFeatures, c.features) << c.vt;
        EXPECT_EQ(SafeArrayGetElemsize(psa), c.size);
        VARTYPE vt = 0;
        ASSERT_EQ(SafeArrayGetVartype(psa, &vt), S_OK);
        EXPECT_EQ(vt, c.vt);
        if (c.features & FADF_HAVEVARTYPE) {
            EXPECT_EQ(storedVartype(psa), c.vt);
        }
        // An IID fills the 16 bytes before the descriptor. A new array gets the IID of its element
        // type without being given one.
        if (c.features & FADF_HAVEIID) {
            IID iid;
            std::memcpy(&iid, reinterpret_cast<char*>(psa) - 16, sizeof iid);
            EXPECT_TRUE(iid == (c.vt == VT_DISPATCH ? IID_IDispatch : IID_IUnknown));
        }
        EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
    }
    EXPECT_EQ(SafeArrayCreateVector(VT_VARIANT | VT_BYREF, 0, 1), nullptr);
    EXPECT_EQ(SafeArrayCreateVector(VT_EMPTY, 0, 1), nullptr);
}

TEST(SafeArrayApi, BoundsAndIndexes) {
    // Three elements from -1, so the valid indexes are -1, 0 and 1.
    SAFEARRAYBOUND bound{3, -1};
    SAFEARRAY* psa = SafeArrayCreate(VT_I4, 1, &bound);
    ASSERT_NE(psa, nullptr);
    LONG lb = 0, ub = 0;
    EXPECT_EQ(SafeArrayGetDim(psa), 1u);
    EXPECT_EQ(SafeArrayGetLBound(psa, 1, &lb), S_OK);
    EXPECT_EQ(SafeArrayGetUBound(psa, 1, &ub), S_OK);
    EXPECT_EQ(lb, -1);
    EXPECT_EQ(ub, 1);
    EXPECT_EQ(SafeArrayGetLBound(psa, 2, &lb), DISP_E_BADINDEX);
    EXPECT_EQ(SafeArrayGetLBound(psa, 0, &lb), DISP_E_BADINDEX);

    struct Case {
        LONG index;
        HRESULT hr;
    } cases[] = {{-2, DISP_E_BADINDEX}, {-1, S_OK}, {1, S_OK}, {2, DISP_E_BADINDEX},
                 {INT32_MIN, DISP_E_BADINDEX}, {INT32_MAX, DISP_E_BADINDEX}};
    // The extreme indexes are there for the subtraction of the lower bound: INT32_MAX - (-1) does
    // not fit 32 bits and must not wrap round into the valid range. Put, get and pointer access
    // have to agree on each index.
    for (const Case& c : cases) {
        LONG idx = c.index;
        LONG value = LONG(int64_t(idx) % 1000);
        EXPECT_EQ(SafeArrayPutElement(psa, &idx, &value), c.hr) << idx;
        LONG back = 0;
        EXPECT_EQ(SafeArrayGetElement(psa, &idx, &back), c.hr) << idx;
        if (c.hr == S_OK) {
            EXPECT_EQ(back, value);
        }
        void* p = nullptr;
        EXPECT_EQ(SafeArrayPtrOfIndex(psa, &idx, &p), c.hr) << idx;
    }
    LONG idx = 0;
    void* p;
    ASSERT_EQ(SafeArrayPtrOfIndex(psa, &idx, &p), S_OK);
    // Index 0 is the second element when the lower bound is -1, so it lies one LONG, 4 bytes, into
    // the data.
    EXPECT_EQ(p, static_cast<char*>(psa->pvData) + 4);

    EXPECT_EQ(SafeArrayGetLBound(nullptr, 1, &lb), E_INVALIDARG);
    EXPECT_EQ(SafeArrayGetElement(nullptr, &idx, &lb), E_INVALIDARG);
    EXPECT_EQ(SafeArrayPtrOfIndex(psa, nullptr, &p), E_INVALIDARG);
    EXPECT_EQ(SafeArrayDestroy(psa), S_OK);

    SafeArrayDestroy(nullptr);
    // A vector without elements is still a real array: its upper bound is 0 + 0 - 1 = -1, and even
    // index 0 is out of range.
    SAFEARRAY* empty = SafeArrayCreateVector(VT_VARIANT, 0, 0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(SafeArrayGetUBound(empty, 1, &ub), S_OK);
    EXPECT_EQ(ub, -1);
    EXPECT_EQ(SafeArrayPtrOfIndex(empty, &idx, &p), DISP_E_BADINDEX);
    SafeArrayDestroy(empty);
}

// SafeArrayAccessData and SafeArrayLock raise the same counter, here to 2. Destroying is refused
// at 2 and still at 1, and a refused call leaves the array whole.
TEST(SafeArrayApi, LockedArraysCannotBeDestroyed) {
    SAFEARRAY* psa = SafeArrayCreateVector(VT_VARIANT, 0, 1);
    void* data = nullptr;
    ASSERT_EQ(SafeArrayAccessData(psa, &data), S_OK);
    EXPECT_EQ(data, psa->pvData);
    EXPECT_EQ(psa->cLocks, 1u);
    EXPECT_EQ(SafeArrayLock(psa), S_OK);
    EXPECT_EQ(SafeArrayDestroy(psa), DISP_E_ARRAYISLOCKED);
    EXPECT_EQ(SafeArrayUnlock(psa), S_OK);
    EXPECT_EQ(SafeArrayDestroy(psa), DISP_E_ARRAYISLOCKED);
    EXPECT_EQ(SafeArrayUnaccessData(psa), S_OK);
    // The counter is already 0. The call must fail without taking it below 0, since the destroy
    // that follows needs an unlocked array.
    EXPECT_EQ(SafeArrayUnlock(psa), E_UNEXPECTED) << "more unlocks than locks";
    EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
}

TEST(SafeArrayApi, ElementsAreCopiedInAndOutAndReleasedOnDestroy) {
    const int before = CountingObject::live;
    SAFEARRAY* vars = SafeArrayCreateVector(VT_VARIANT, 0, 2);
    SAFEARRAY* objs = SafeArrayCreateVector(VT_DISPATCH, 0, 1);
    SAFEARRAY* strs = SafeArrayCreateVector(VT_BSTR, 0, 1);
    LONG i = 0;
    {
        auto obj = rt::make<CountingObject>();
        Variant v(static_cast<IUnknown*>(static_cast<IDispatch*>(obj.get())));
        ASSERT_EQ(SafeArrayPutElement(vars, &i, &v), S_OK);
        // Interface elements are passed as the pointer itself, whereas the VARIANT above is passed
        // by address.
        ASSERT_EQ(SafeArrayPutElement(objs, &i, static_cast<IDispatch*>(obj.get())), S_OK);
        EXPECT_EQ(obj->refs(), 4u);  // obj, v, two arrays

        Variant out;
        ASSERT_EQ(SafeArrayGetElement(vars, &i, out.put()), S_OK);
        EXPECT_EQ(out.pdispVal, static_cast<IDispatch*>(obj.get()));
        // Reading the element added a reference for out, on top of the four counted before.
        EXPECT_EQ(obj->refs(), 5u);

        rt::Bstr s(u"copied");
        ASSERT_EQ(SafeArrayPutElement(strs, &i, s.get()), S_OK);
        BSTR got = nullptr;
        ASSERT_EQ(SafeArrayGetElement(strs, &i, &got), S_OK);
        EXPECT_NE(got, s.get());
        EXPECT_EQ(rt::fromBstr(got), u"copied");
        SysFreeString(got);
    }
    // obj, v and out are gone with the block; the object lives on through the two arrays.
    EXPECT_EQ(CountingObject::live, before + 1);
    SAFEARRAY* copy = nullptr;
    // Copied while vars still exists, so that destroying vars and objs leaves the copy as the last
    // holder.
    ASSERT_EQ(SafeArrayCopy(vars, &copy), S_OK);
    EXPECT_EQ(SafeArrayDestroy(vars), S_OK);
    EXPECT_EQ(SafeArrayDestroy(objs), S_OK);
    EXPECT_EQ(CountingObject::live, before + 1) << "the copy holds its own reference";
    EXPECT_EQ(SafeArrayDestroy(copy), S_OK);
    EXPECT_EQ(SafeArrayDestroy(strs), S_OK);
    EXPECT_EQ(CountingObject::live, before);
}

TEST(SafeArrayClasses, RefRaisesPlatformErrors) {
    // Two variants with a lower bound of 1, so the valid indexes are 1 and 2.
    rt::SafeArray owned = rt::SafeArray::ofVariants({Variant(int32_t(1)), Variant(u"b")}, 1);
    rt::SafeArrayRef ref(owned.get());
    EXPECT_EQ(ref.lbound(), 1);
    EXPECT_EQ(ref.ubound(), 2);
    EXPECT_EQ(ref.count(), 2u);
    EXPECT_EQ(ref.at(2).toString(), u"b");
    ref.at(1) = Variant(u"changed");  // the view writes into the caller's array
    EXPECT_EQ(owned.at(1).toString(), u"changed");
    EXPECT_EQ(ref.toVector().size(), 2u);

    // Indexes just outside 1 to 2 raise 9, and so does any use of a view that has no array.
    EXPECT_EQ(errorOf([&] { ref.at(0); }), 9);
    EXPECT_EQ(errorOf([&] { ref.at(3); }), 9);
    rt::SafeArrayRef none;
    EXPECT_EQ(errorOf([&] { none.count(); }), 9);
    EXPECT_EQ(errorOf([&] { none.at(0); }), 9);

    rt::SafeArray ints(VT_I4, 0, 2);
    EXPECT_EQ(ints.count(), 2u);
    // Index 0 exists in this array, so the error is about the element type: at() gives access to
    // Variants, and these are VT_I4.
    EXPECT_EQ(errorOf([&] { ints.at(0); }), 13);
    EXPECT_EQ(ints.view().elementType(), VT_I4);

    rt::SafeArray copy = owned.copy();
    EXPECT_NE(copy.get(), owned.get());
    EXPECT_EQ(copy.at(1).toString(), u"changed");
    // detach leaves copy empty and makes raw the only pointer to the array, which attach then puts
    // under an owner again.
    SAFEARRAY* raw = copy.detach();
    EXPECT_EQ(copy.get(), nullptr);
    rt::SafeArray back = rt::SafeArray::attach(raw);
    EXPECT_EQ(back.count(), 2u);
}

}  // namespace
