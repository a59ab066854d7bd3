// SAFEARRAYs of any rank, as the Automation reference documents them: bounds given first
// dimension first and held in reverse by the descriptor, data in column-major order (the first
// index varies fastest), index vectors first dimension first, redim of the last dimension only,
// descriptors and data made and destroyed apart, interface IIDs and records.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "autort/safearray.hpp"
#include "tests/runtime/counting_object.hpp"
#include "tests/runtime/test_record.hpp"

namespace {

using rt::Variant;
using rt::test::CountingObject;
using rt::test::TestRecord;
using rt::test::TestRecordInfo;

// Lower bounds differ between dimensions in several shapes, so that mixing up two dimensions shows
// in the bounds as well as in the counts.
struct Shape {
    const char* name;
    std::vector<SAFEARRAYBOUND> bounds;  // first dimension first
};

// The last shape has 2 * 0 = 0 elements. It still has to be created, report its bounds and be
// destroyed, but no index vector is valid for it.
const Shape kShapes[] = {
    {"vector", {{4, 0}}},
    {"2x3 from 1 and -1", {{2, 1}, {3, -1}}},
    {"3x1x2", {{3, 0}, {1, 5}, {2, -2}}},
    {"2x2x2x3", {{2, 0}, {2, 1}, {2, 2}, {3, 3}}},
    {"an empty dimension", {{2, 0}, {0, 0}}},
};

// The product of the element counts, taken in 64 bits: 2x2x2x3 gives 24, and one empty dimension
// makes the whole product 0.
uint64_t countOf(const Shape& s) {
    uint64_t n = 1;
    for (const SAFEARRAYBOUND& b : s.bounds) n *= b.cElements;
    return n;
}

// Every index vector of the shape, first index varying fastest.
std::vector<std::vector<LONG>> indexesOf(const Shape& s) {
    std::vector<std::vector<LONG>> out;
    // The loop below stores a vector before it looks at any count, so a shape without elements has
    // to leave here or it would yield one invalid index.
    if (countOf(s) == 0) return out;
    std::vector<LONG> at;
    for (const SAFEARRAYBOUND& b : s.bounds) at.push_back(b.lLbound);
    // Counts like an odometer whose first digit turns fastest. For 2x3 from 1 and -1 it gives
    // {1,-1}, {2,-1}, {1,0}, {2,0}, {1,1}, {2,1}. An index that reaches its end goes back to its
    // lower bound and carries into the next; when the carry leaves the last dimension, d equals
    // at.size() and the list is complete.
    for (;;) {
        out.push_back(at);
        size_t d = 0;
        for (; d < at.size(); ++d) {
            if (++at[d] < s.bounds[d].lLbound + LONG(s.bounds[d].cElements)) break;
            at[d] = s.bounds[d].lLbound;
        }
        if (d == at.size()) return out;
    }
}

// A value that names its index vector.
LONG codeOf(const std::vector<LONG>& at) {
    // Each index takes two decimal digits after 10 is added, which keeps small negative indexes
    // positive: {2,-1} becomes 12 and then 12 * 100 + 9 = 1209. Codes stay distinct while indexes
    // lie within -10 to 89, and four dimensions still fit a LONG.
    LONG code = 0;
    for (LONG i : at) code = code * 100 + (i + 10);
    return code;
}

TEST(SafeArrayRank, BoundsAreGivenFirstDimensionFirstAndHeldInReverse) {
    for (const Shape& s : kShapes) {
        // A copy, because kShapes is const and SafeArrayCreate takes a pointer to bounds that are
        // not const.
        auto bounds = s.bounds;
        const UINT dims = UINT(bounds.size());
        SAFEARRAY* psa = SafeArrayCreate(VT_I4, dims, bounds.data());
        ASSERT_NE(psa, nullptr) << s.name;
        EXPECT_EQ(SafeArrayGetDim(psa), dims) << s.name;
        // The API numbers dimensions from 1 while the bounds vector starts at 0, hence d + 1 in
        // the calls.
        for (UINT d = 0; d < dims; ++d) {
            LONG lb = 0, ub = 0;
            EXPECT_EQ(SafeArrayGetLBound(psa, d + 1, &lb), S_OK);
            EXPECT_EQ(SafeArrayGetUBound(psa, d + 1, &ub), S_OK);
            EXPECT_EQ(lb, bounds[d].lLbound) << s.name << " dimension " << d + 1;
            // For the empty dimension {0, 0} this expects 0 + 0 - 1 = -1, an upper bound one below
            // the lower one.
            EXPECT_EQ(ub, bounds[d].lLbound + LONG(bounds[d].cElements) - 1) << s.name << " dimension " << d + 1;
            // The descriptor holds the last dimension first: for 3x1x2, rgsabound[0] has 2
            // elements and rgsabound[2] has 3.
            EXPECT_EQ(psa->rgsabound[dims - 1 - d].cElements, bounds[d].cElements) << s.name;
        }
        LONG lb;
        EXPECT_EQ(SafeArrayGetLBound(psa, dims + 1, &lb), DISP_E_BADINDEX);
        EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
    }
}

// Writes every element through its index vector, then reads the raw memory in order. Since
// indexesOf lists the vectors with the first index fastest, its position k must also be the
// storage position k. The same elements are then read back by SafeArrayGetElement and by pointer.
TEST(SafeArrayRank, ElementsLieInColumnMajorOrderByIndexVector) {
    for (const Shape& s : kShapes) {
        auto bounds = s.bounds;
        SAFEARRAY* psa = SafeArrayCreate(VT_I4, UINT(bounds.size()), bounds.data());
        ASSERT_NE(psa, nullptr) << s.name;
        const auto all = indexesOf(s);
        // at is a copy, as the element functions take a pointer to LONGs that are not const.
        for (auto at : all) {
            LONG code = codeOf(at);
            ASSERT_EQ(SafeArrayPutElement(psa, at.data(), &code), S_OK) << s.name;
        }
        LONG* data = nullptr;
        ASSERT_EQ(SafeArrayAccessData(psa, reinterpret_cast<void**>(&data)), S_OK);
        // In the 2x3 shape, data[1] must hold 1209, the code of {2,-1}; row-major storage would
        // put {1,0} there.
        for (size_t k = 0; k < all.size(); ++k) EXPECT_EQ(data[k], codeOf(all[k])) << s.name << " element " << k;
        // Gives back the lock taken by SafeArrayAccessData; with it still held, the
        // SafeArrayDestroy at the end would be refused.
        SafeArrayUnaccessData(psa);
        for (auto at : all) {
            LONG back = 0;
            void* p = nullptr;
            EXPECT_EQ(SafeArrayGetElement(psa, at.data(), &back), S_OK);
            EXPECT_EQ(back, codeOf(at)) << s.name;
            EXPECT_EQ(SafeArrayPtrOfIndex(psa, at.data(), &p), S_OK);
            EXPECT_EQ(*static_cast<LONG*>(p), codeOf(at));
        }
        // One index past either end of each dimension, the others in range.
        for (size_t d = 0; d < bounds.size(); ++d) {
            // Without a valid index vector there is nothing to start from, so the shape with an
            // empty dimension is left out here.
            if (bounds[d].cElements == 0 || all.empty()) continue;
            // For three elements from -1 the valid indexes are -1 to 1, so -2 and 2 are tried.
            for (LONG bad : {bounds[d].lLbound - 1, bounds[d].lLbound + LONG(bounds[d].cElements)}) {
                auto at = all.front();
                at[d] = bad;
                void* p = nullptr;
                LONG v = 0;
                EXPECT_EQ(SafeArrayPtrOfIndex(psa, at.data(), &p), DISP_E_BADINDEX) << s.name << " dim " << d;
                EXPECT_EQ(SafeArrayGetElement(psa, at.data(), &v), DISP_E_BADINDEX);
                EXPECT_EQ(SafeArrayPutElement(psa, at.data(), &v), DISP_E_BADINDEX);
            }
        }
        EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
    }
}

TEST(SafeArrayRank, CreationRefusesWhatIsNoArray) {
    SAFEARRAYBOUND two[] = {{2, 0}, {3, 0}};
    // 2^20 elements in each of three dimensions make 2^60 elements, or 2^62 bytes of VT_I4. The
    // same product cut to 32 bits would be 0 and look like a small array.
    SAFEARRAYBOUND huge[] = {{0x100000, 0}, {0x100000, 0}, {0x100000, 0}};
    // Two elements starting at INT32_MAX would end at 2^31, one more than a LONG can hold.
    SAFEARRAYBOUND pastLong[] = {{2, 0}, {2, INT32_MAX}};
    struct Case {
        const char* name;
        VARTYPE vt;
        UINT dims;
        SAFEARRAYBOUND* bounds;
    } cases[] = {
        {"no dimension", VT_I4, 0, two},
        {"no bounds", VT_I4, 2, nullptr},
        {"VT_EMPTY elements", VT_EMPTY, 2, two},
        {"VT_NULL elements", VT_NULL, 2, two},
        {"by-reference elements", VT_I4 | VT_BYREF, 2, two},
        {"array elements", VT_I4 | VT_ARRAY, 2, two},
        {"a record without its IRecordInfo", VT_RECORD, 2, two},
        {"more elements than memory can hold", VT_I4, 3, huge},
        {"an upper bound that is no LONG", VT_I4, 2, pastLong},
    };
    for (const Case& c : cases) EXPECT_EQ(SafeArrayCreate(c.vt, c.dims, c.bounds), nullptr) << c.name;
    // SafeArrayCreateEx takes the IRecordInfo as its last argument, so a null there is refused
    // just as SafeArrayCreate is for records.
    EXPECT_EQ(SafeArrayCreateEx(VT_RECORD, 2, two, nullptr), nullptr);
}

// Puts an object and a string into three-dimensional arrays, copies both arrays and destroys the
// originals. What is read afterwards can therefore come only from the copies, and the live count
// shows who still holds the object.
TEST(SafeArrayRank, CopiesAreDeepWhateverTheRank) {
    const int before = CountingObject::live;
    SAFEARRAYBOUND bounds[] = {{2, 1}, {2, 0}, {2, -1}};
    SAFEARRAY* vars = SafeArrayCreate(VT_VARIANT, 3, bounds);
    SAFEARRAY* strs = SafeArrayCreate(VT_BSTR, 3, bounds);
    // The highest valid index in every dimension (1 to 2, 0 to 1, -1 to 0), and so the last of the
    // eight elements. A copy that handled only the first dimension would miss it.
    LONG at[] = {2, 1, 0};
    {
        Variant obj(static_cast<IUnknown*>(rt::test::newDispatch()));
        obj.pdispVal->Release();  // the Variant holds the one reference
        ASSERT_EQ(SafeArrayPutElement(vars, at, &obj), S_OK);
        rt::Bstr text(u"corner");
        // For VT_BSTR the string itself is passed, not a pointer to it; VT_VARIANT elements are
        // passed by address, as above.
        ASSERT_EQ(SafeArrayPutElement(strs, at, text.get()), S_OK);
    }
    SAFEARRAY *varsCopy = nullptr, *strsCopy = nullptr;
    ASSERT_EQ(SafeArrayCopy(vars, &varsCopy), S_OK);
    ASSERT_EQ(SafeArrayCopy(strs, &strsCopy), S_OK);
    EXPECT_EQ(SafeArrayDestroy(vars), S_OK);
    EXPECT_EQ(SafeArrayDestroy(strs), S_OK);
    // obj and text ended with the block and the originals are destroyed, so the reference in
    // varsCopy is the one that keeps the object alive.
    EXPECT_EQ(CountingObject::live, before + 1) << "the copy holds its own reference";
    ASSERT_EQ(SafeArrayGetDim(varsCopy), 3u);
    for (UINT d = 1; d <= 3; ++d) {
        LONG lb;
        SafeArrayGetLBound(strsCopy, d, &lb);
        EXPECT_EQ(lb, bounds[d - 1].lLbound);
    }
    BSTR got = nullptr;
    ASSERT_EQ(SafeArrayGetElement(strsCopy, at, &got), S_OK);
    EXPECT_EQ(rt::fromBstr(got), u"corner");
    // SafeArrayGetElement hands out a new string that the caller has to free.
    SysFreeString(got);
    Variant item;
    ASSERT_EQ(SafeArrayGetElement(varsCopy, at, item.put()), S_OK);
    EXPECT_EQ(item.vt, VT_DISPATCH);
    // item holds a reference of its own. It must go before the last check, or the live count would
    // stay one too high.
    item.clear();
    EXPECT_EQ(SafeArrayDestroy(varsCopy), S_OK);
    EXPECT_EQ(SafeArrayDestroy(strsCopy), S_OK);
    EXPECT_EQ(CountingObject::live, before);
}

TEST(SafeArrayRank, CopyDataNeedsTheSameShapeAndReleasesTheTargetsElements) {
    SAFEARRAYBOUND bounds[] = {{2, 0}, {2, 0}};
    // Four elements in all, like 2x2, but with other counts in each dimension. An equal total is
    // not enough for SafeArrayCopyData.
    SAFEARRAYBOUND other[] = {{4, 0}, {1, 0}};
    SAFEARRAY* source = SafeArrayCreate(VT_BSTR, 2, bounds);
    SAFEARRAY* target = SafeArrayCreate(VT_BSTR, 2, bounds);
    SAFEARRAY* lbounds = SafeArrayCreate(VT_BSTR, 2, bounds);
    lbounds->rgsabound[0].lLbound = 7;  // the same counts elsewhere: still the same shape
    SAFEARRAY* reshaped = SafeArrayCreate(VT_BSTR, 2, other);
    // VT_I8 elements are 8 bytes, as BSTR pointers are on a 64-bit platform, so the refusal below
    // has to come from the type and not from the size.
    SAFEARRAY* ints = SafeArrayCreate(VT_I8, 2, bounds);
    LONG at[] = {1, 1};
    rt::Bstr a(u"source"), b(u"old");
    SafeArrayPutElement(source, at, a.get());
    SafeArrayPutElement(target, at, b.get());
    // The element at {1,1} holds "old" beforehand. The target has to free that string and take a
    // copy of "source".
    EXPECT_EQ(SafeArrayCopyData(source, target), S_OK);
    BSTR got = nullptr;
    SafeArrayGetElement(target, at, &got);
    EXPECT_EQ(rt::fromBstr(got), u"source");
    SysFreeString(got);
    EXPECT_EQ(SafeArrayCopyData(source, lbounds), S_OK);
    EXPECT_EQ(SafeArrayCopyData(source, reshaped), E_INVALIDARG);
    EXPECT_EQ(SafeArrayCopyData(source, ints), E_INVALIDARG);
    EXPECT_EQ(SafeArrayCopyData(source, nullptr), E_INVALIDARG);
    for (SAFEARRAY* p : {source, target, lbounds, reshaped, ints}) EXPECT_EQ(SafeArrayDestroy(p), S_OK);
}

TEST(SafeArrayRank, RedimChangesTheLastDimensionAndKeepsWhatStays) {
    const int before = CountingObject::live;
    SAFEARRAYBOUND bounds[] = {{2, 1}, {3, 0}};
    SAFEARRAY* psa = SafeArrayCreate(VT_DISPATCH, 2, bounds);
    for (LONG j = 0; j < 3; ++j)
        for (LONG i = 1; i <= 2; ++i) {
            LONG at[] = {i, j};
            // The object's value tells where it was stored: i * 10 + j gives 10, 11 and 12 for i =
            // 1, and 20, 21 and 22 for i = 2.
            IDispatch* d = rt::test::newDispatch(Variant(int32_t(i * 10 + j)));
            ASSERT_EQ(SafeArrayPutElement(psa, at, d), S_OK);
            // The array took its own reference in SafeArrayPutElement, so the one from newDispatch
            // is dropped.
            d->Release();
        }
    EXPECT_EQ(CountingObject::live, before + 6);

    // The steps run on one array, each starting from what the last one left. Growing to 5 slices
    // keeps all 6 objects, and shrinking to 1 releases the 4 in the slices cut off. Two slices
    // from -4 keep the remaining 2, no slices release them, and growing again brings nothing back.
    struct Step {
        SAFEARRAYBOUND last;
        int live;  // objects still held
    } steps[] = {{{5, 0}, 6}, {{1, 0}, 2}, {{2, -4}, 2}, {{0, 0}, 0}, {{2, 0}, 0}};
    for (const Step& step : steps) {
        SAFEARRAYBOUND b = step.last;
        ASSERT_EQ(SafeArrayRedim(psa, &b), S_OK) << step.last.cElements;
        EXPECT_EQ(CountingObject::live, before + step.live) << step.last.cElements;
        LONG lb = 0, ub = 0, firstLb = 0;
        SafeArrayGetLBound(psa, 2, &lb);
        SafeArrayGetUBound(psa, 2, &ub);
        SafeArrayGetLBound(psa, 1, &firstLb);
        EXPECT_EQ(lb, step.last.lLbound);
        EXPECT_EQ(ub, step.last.lLbound + LONG(step.last.cElements) - 1);
        EXPECT_EQ(firstLb, 1) << "the first dimension stays";
        if (step.live == 2) {
            // The first slice is the one that stayed, whatever the new lower bound.
            LONG at[] = {2, step.last.lLbound};
            // {2, lower bound} names the second element of the first slice. It was stored at {2,0}
            // with the value 20, and must be found at {2,-4} once the lower bound has moved.
            IDispatch* d = nullptr;
            ASSERT_EQ(SafeArrayGetElement(psa, at, &d), S_OK);
            Variant v;
            DISPPARAMS none{};
            ASSERT_EQ(d->Invoke(DISPID_VALUE, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, v.put(), nullptr, nullptr), S_OK);
            EXPECT_EQ(v.toInt32(), 20);
            d->Release();
        }
    }
    LONG at[] = {1, 1};
    // A pointer that is not null beforehand, so the null seen afterwards must have been written by
    // SafeArrayGetElement. It is never dereferenced.
    IDispatch* fresh = reinterpret_cast<IDispatch*>(1);
    ASSERT_EQ(SafeArrayGetElement(psa, at, &fresh), S_OK);
    EXPECT_EQ(fresh, nullptr) << "new elements start empty";

    // The lock has to be undone before the next checks, which expect E_INVALIDARG for other
    // reasons, and before the array is destroyed.
    SafeArrayLock(psa);
    SAFEARRAYBOUND b{4, 0};
    EXPECT_EQ(SafeArrayRedim(psa, &b), DISP_E_ARRAYISLOCKED);
    SafeArrayUnlock(psa);
    // The flag is set by hand on an unlocked array, so it alone accounts for the refusal. It does
    // not stop SafeArrayDestroy below.
    psa->fFeatures |= FADF_FIXEDSIZE;
    EXPECT_EQ(SafeArrayRedim(psa, &b), E_INVALIDARG);
    EXPECT_EQ(SafeArrayRedim(nullptr, &b), E_INVALIDARG);
    EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
}

TEST(SafeArrayRank, DescriptorAndDataAreMadeAndDestroyedApart) {
    SAFEARRAY* psa = nullptr;
    EXPECT_EQ(SafeArrayAllocDescriptor(0, &psa), E_INVALIDARG);
    // cDims is a 16-bit field: 0x10000 would be cut to 0 there, so it must be refused and not
    // stored.
    EXPECT_EQ(SafeArrayAllocDescriptor(0x10000, &psa), E_INVALIDARG);
    ASSERT_EQ(SafeArrayAllocDescriptor(2, &psa), S_OK);
    EXPECT_EQ(psa->cDims, 2);
    EXPECT_EQ(psa->pvData, nullptr);
    // SafeArrayAllocData sizes the block from these fields, so they are filled in first: 3 * 2
    // elements of 8 bytes, 48 bytes in all. rgsabound is in reverse order, which makes the first
    // dimension 2 long and the second 3, and {1,2} below the last element.
    psa->cbElements = sizeof(double);
    psa->rgsabound[0] = {3, 0};
    psa->rgsabound[1] = {2, 0};
    ASSERT_EQ(SafeArrayAllocData(psa), S_OK);
    EXPECT_EQ(SafeArrayAllocData(psa), E_INVALIDARG) << "data is there already";
    VARTYPE vt;
    EXPECT_EQ(SafeArrayGetVartype(psa, &vt), E_INVALIDARG) << "a descriptor that names no type";
    LONG at[] = {1, 2};
    double v = 2.5, back = 0;
    ASSERT_EQ(SafeArrayPutElement(psa, at, &v), S_OK);
    SAFEARRAY* copy = nullptr;
    ASSERT_EQ(SafeArrayCopy(psa, &copy), S_OK);
    ASSERT_EQ(SafeArrayGetElement(copy, at, &back), S_OK);
    EXPECT_EQ(back, 2.5);
    // Frees the elements but leaves the descriptor usable, so that it can still be queried and
    // needs its own SafeArrayDestroyDescriptor.
    EXPECT_EQ(SafeArrayDestroyData(psa), S_OK);
    EXPECT_EQ(psa->pvData, nullptr);
    EXPECT_EQ(SafeArrayGetElement(psa, at, &back), E_INVALIDARG) << "no data to read";
    EXPECT_EQ(SafeArrayDestroyDescriptor(psa), S_OK);
    EXPECT_EQ(SafeArrayDestroy(copy), S_OK);

    ASSERT_EQ(SafeArrayAllocDescriptorEx(VT_BSTR, 3, &psa), S_OK);
    EXPECT_EQ(psa->fFeatures, FADF_HAVEVARTYPE | FADF_BSTR);
    EXPECT_EQ(psa->cbElements, sizeof(BSTR));
    ASSERT_EQ(SafeArrayGetVartype(psa, &vt), S_OK);
    EXPECT_EQ(vt, VT_BSTR);
    EXPECT_EQ(SafeArrayDestroy(psa), S_OK) << "a descriptor without data";
    EXPECT_EQ(SafeArrayAllocDescriptorEx(VT_NULL, 1, &psa), E_INVALIDARG);
    // psa still pointed to the array destroyed above; the failed call must reset it to null.
    EXPECT_EQ(psa, nullptr);

    // The caller's own descriptor and data: released, never freed.
    struct {
        // Room for the 16 bytes in front of a descriptor, where an IID or element type is kept.
        // Code that looked there would stay inside this struct.
        char front[16];
        SAFEARRAY sa;
    } onStack{};
    LONG ints[2] = {1, 2};
    // One dimension of two LONGs, no locks, with pvData pointing at the local ints. FADF_AUTO
    // marks the array as living on the stack, so destroying it must leave pvData as it is, and
    // redim is refused.
    onStack.sa = SAFEARRAY{1, FADF_AUTO, sizeof(LONG), 0, ints, {{2, 0}}};
    EXPECT_EQ(SafeArrayDestroy(&onStack.sa), S_OK);
    EXPECT_EQ(onStack.sa.pvData, ints);
    EXPECT_EQ(SafeArrayRedim(&onStack.sa, &onStack.sa.rgsabound[0]), E_INVALIDARG);
}

TEST(SafeArrayRank, InterfaceArraysKeepTheirIid) {
    const IID custom = {0x12345678, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 8}};
    SAFEARRAYBOUND b[] = {{1, 0}, {1, 0}};
    // The last argument carries the IID for interface elements. It is a plain void pointer, which
    // is why the const has to be cast away.
    SAFEARRAY* withIid = SafeArrayCreateEx(VT_UNKNOWN, 2, b, const_cast<IID*>(&custom));
    SAFEARRAY* plain = SafeArrayCreate(VT_DISPATCH, 2, b);
    SAFEARRAY* ints = SafeArrayCreate(VT_I4, 2, b);
    GUID got{};
    ASSERT_EQ(SafeArrayGetIID(withIid, &got), S_OK);
    EXPECT_TRUE(got == custom);
    ASSERT_EQ(SafeArrayGetIID(plain, &got), S_OK);
    EXPECT_TRUE(got == IID_IDispatch);
    EXPECT_EQ(SafeArraySetIID(plain, custom), S_OK);
    SafeArrayGetIID(plain, &got);
    EXPECT_TRUE(got == custom);
    // Integer arrays have no IID to read and no place to put one, so both calls are refused.
    EXPECT_EQ(SafeArrayGetIID(ints, &got), E_INVALIDARG);
    EXPECT_EQ(SafeArraySetIID(ints, custom), E_INVALIDARG);
    VARTYPE vt;
    SafeArrayGetVartype(withIid, &vt);
    EXPECT_EQ(vt, VT_UNKNOWN);
    for (SAFEARRAY* p : {withIid, plain, ints}) SafeArrayDestroy(p);
}

TEST(SafeArrayRank, RecordArraysGoThroughTheirRecordInfo) {
    auto info = rt::make<TestRecordInfo>();
    SAFEARRAYBOUND b[] = {{2, 0}, {2, 0}};
    SAFEARRAY* psa = SafeArrayCreateEx(VT_RECORD, 2, b, static_cast<IRecordInfo*>(info.get()));
    ASSERT_NE(psa, nullptr);
    EXPECT_EQ(psa->fFeatures & FADF_RECORD, FADF_RECORD);
    EXPECT_EQ(psa->cbElements, sizeof(TestRecord));
    // The shape is 2x2, and each of the four records is initialised once through the record info.
    EXPECT_EQ(info->inits, 4) << "every record starts initialised";
    VARTYPE vt;
    ASSERT_EQ(SafeArrayGetVartype(psa, &vt), S_OK);
    EXPECT_EQ(vt, VT_RECORD);
    IRecordInfo* got = nullptr;
    ASSERT_EQ(SafeArrayGetRecordInfo(psa, &got), S_OK);
    EXPECT_EQ(got, static_cast<IRecordInfo*>(info.get()));
    // SafeArrayGetRecordInfo returns an added reference; keeping it would spoil the reference
    // count checked at the end.
    got->Release();

    TestRecord in{SysAllocString(u"first"), 7};
    LONG at[] = {1, 0};
    ASSERT_EQ(SafeArrayPutElement(psa, at, &in), S_OK);
    // The array made its own copy of the record, string included, so the caller's string can be
    // freed at once.
    SysFreeString(in.text);
    TestRecord out{};
    ASSERT_EQ(SafeArrayGetElement(psa, at, &out), S_OK);
    EXPECT_EQ(rt::fromBstr(out.text), u"first");
    EXPECT_EQ(out.number, 7);
    SysFreeString(out.text);
    out.text = nullptr;  // RecordCopy releases what its destination holds

    SAFEARRAY* copy = nullptr;
    ASSERT_EQ(SafeArrayCopy(psa, &copy), S_OK);
    SAFEARRAYBOUND last{1, 0};
    // Leaves only {0,0} and {1,0}. The record read back below, at {1,0}, is one of those that
    // stay.
    ASSERT_EQ(SafeArrayRedim(copy, &last), S_OK);
    // Read after the redim, so that the four clears expected next are those of destroying psa and
    // nothing earlier.
    const int clears = info->clears;
    EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
    EXPECT_EQ(info->clears, clears + 4);
    ASSERT_EQ(SafeArrayGetElement(copy, at, &out), S_OK);
    EXPECT_EQ(rt::fromBstr(out.text), u"first") << "the copy is its own";
    SysFreeString(out.text);
    EXPECT_EQ(SafeArrayDestroy(copy), S_OK);
    EXPECT_EQ(info->refs(), 1u) << "the arrays let go of the record info";
}

TEST(SafeArrayRank, VariantsHoldRecordsThroughTheirRecordInfo) {
    auto info = rt::make<TestRecordInfo>();
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_RECORD;
    v.brecVal.pRecInfo = static_cast<IRecordInfo*>(info.get());
    // v is a plain VARIANT filled in by hand, so the reference it will give up in VariantClear has
    // to be added here. Without it the final count would be one too low.
    info->AddRef();
    auto* record = static_cast<TestRecord*>(info->RecordCreate());
    record->text = SysAllocString(u"held");
    v.brecVal.pvRecord = record;

    Variant copy;
    ASSERT_EQ(VariantCopy(&copy, &v), S_OK);
    EXPECT_EQ(copy.vt, VT_RECORD);
    EXPECT_NE(copy.brecVal.pvRecord, v.brecVal.pvRecord);
    EXPECT_EQ(rt::fromBstr(static_cast<TestRecord*>(copy.brecVal.pvRecord)->text), u"held");
    EXPECT_EQ(info->liveRecords, 2);

    VARIANT ref;
    VariantInit(&ref);
    ref.vt = VT_RECORD | VT_BYREF;
    // ref points to the same record and record info as v, without adding a reference.
    // VariantCopyInd must make a new record from it, the third one alive, while clearing ref must
    // release nothing.
    ref.brecVal = v.brecVal;
    Variant byValue;
    ASSERT_EQ(VariantCopyInd(&byValue, &ref), S_OK);
    EXPECT_EQ(byValue.vt, VT_RECORD);
    EXPECT_EQ(info->liveRecords, 3);
    EXPECT_EQ(VariantClear(&ref), S_OK) << "a reference owns nothing";
    EXPECT_EQ(info->liveRecords, 3);

    EXPECT_EQ(VariantClear(&v), S_OK);
    EXPECT_EQ(v.vt, VT_EMPTY);
    copy.clear();
    byValue.clear();
    EXPECT_EQ(info->liveRecords, 0);
    // The three variants have given back their references, and only info's own is left.
    EXPECT_EQ(info->refs(), 1u);

    // A record variant that holds no record copies as it is.
    VARIANT none;
    VariantInit(&none);
    none.vt = VT_RECORD;
    none.brecVal = {nullptr, nullptr};
    ASSERT_EQ(VariantCopy(&copy, &none), S_OK);
    EXPECT_EQ(copy.vt, VT_RECORD);
    EXPECT_EQ(copy.brecVal.pvRecord, nullptr);
    none.brecVal.pvRecord = &none;  // a record without the IRecordInfo that could copy it
    EXPECT_EQ(VariantCopy(&copy, &none), E_INVALIDARG);
}

}  // namespace
