/*
 * Checks how a variant that holds an object converts: to plain kinds by reading the object's
 * default member, and between VT_UNKNOWN and VT_DISPATCH through QueryInterface. The counters of
 * CountingObject show what the returned values cannot, namely how often the object was asked for
 * its value and how many references remain. References are handed over by hand in places, so the
 * counts expected here depend on which variants are alive at that point.
 */
#include "conversion_table.hpp"
#include "tests/runtime/counting_object.hpp"

namespace {

using namespace rt::test;
using rt::Variant;

Variant holding(IDispatch* d) {
    Variant v;
    v.vt = VT_DISPATCH;
    v.pdispVal = d;  // adopts the reference
    return v;
}

TEST(ObjectConversion, OtherKindsComeFromTheDefaultMember) {
    auto obj = rt::make<CountingObject>(Variant(int32_t(42)));
    Variant src(static_cast<IUnknown*>(static_cast<IDispatch*>(obj.get())));
    Variant dst;
    ASSERT_EQ(VariantChangeType(&dst, &src, 0, VT_BSTR), S_OK);
    EXPECT_EQ(describe(dst), "BSTR '42'");
    EXPECT_EQ(obj->invokes, 1);
    ASSERT_EQ(VariantChangeType(&dst, &src, 0, VT_R8), S_OK);
    EXPECT_EQ(describe(dst), "R8 42");

    // With VARIANT_NOVALUEPROP the conversion fails before the object is called, so the count
    // stays at the two calls made above.
    EXPECT_EQ(VariantChangeType(&dst, &src, VARIANT_NOVALUEPROP, VT_I4), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(obj->invokes, 2) << "not asked for its value";

    // Read through a reference as well.
    IDispatch* raw = obj.get();
    Variant ref;
    ref.vt = VT_BYREF | VT_DISPATCH;
    ref.ppdispVal = &raw;
    ASSERT_EQ(VariantChangeType(&dst, &ref, 0, VT_I2), S_OK);
    EXPECT_EQ(describe(dst), "I2 42");

    // In place: the object is released once its value has been read.
    const uint32_t refsBefore = obj->refs();
    // Source and destination are one variant, so the object must stay alive until its value has
    // been read, and its reference must then be dropped before the number takes its place.
    ASSERT_EQ(VariantChangeType(&src, &src, 0, VT_I4), S_OK);
    EXPECT_EQ(describe(src), "I4 42");
    EXPECT_EQ(obj->refs(), refsBefore - 1);
}

TEST(ObjectConversion, ObjectsWithoutAValueDoNotConvert) {
    Variant noValue = holding(newDispatch());
    Variant nothing(static_cast<IUnknown*>(nullptr));
    Variant dst;
    EXPECT_EQ(VariantChangeType(&dst, &noValue, 0, VT_I4), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(VariantChangeType(&dst, &nothing, 0, VT_BSTR), DISP_E_TYPEMISMATCH);

    // A chain of objects, each the value of the one before, ends instead of recursing for ever.
    Variant chain = Variant(int32_t(1));
    // Each pass wraps the previous variant in a new object, 20 deep around the number 1. The
    // conversion gives up with a mismatch before reaching it, while the chain of two below is
    // followed to its 7.
    for (int i = 0; i < 20; ++i) chain = holding(newDispatch(chain));
    EXPECT_EQ(VariantChangeType(&dst, &chain, 0, VT_I4), DISP_E_TYPEMISMATCH);
    Variant shortChain = holding(newDispatch(holding(newDispatch(Variant(int32_t(7))))));
    ASSERT_EQ(VariantChangeType(&dst, &shortChain, 0, VT_I4), S_OK);
    EXPECT_EQ(describe(dst), "I4 7");
}

TEST(ObjectConversion, BetweenInterfaceKindsThroughQueryInterface) {
    const int before = CountingObject::live;
    {
        auto obj = rt::make<CountingObject>();
        IUnknown* unk = static_cast<IDispatch*>(obj.get());
        Variant asUnknown;
        asUnknown.vt = VT_UNKNOWN;
        asUnknown.punkVal = unk;
        // Writing punkVal directly takes no reference, so the one the variant will release is
        // added here.
        unk->AddRef();

        Variant dst;
        ASSERT_EQ(VariantChangeType(&dst, &asUnknown, 0, VT_DISPATCH), S_OK);
        EXPECT_EQ(dst.vt, VT_DISPATCH);
        EXPECT_EQ(dst.pdispVal, static_cast<IDispatch*>(obj.get()));
        Variant back;
        ASSERT_EQ(VariantChangeType(&back, &dst, 0, VT_UNKNOWN), S_OK);
        EXPECT_EQ(back.vt, VT_UNKNOWN);
        // One reference each for obj, asUnknown, dst and back.
        EXPECT_EQ(obj->refs(), 4u);

        Variant nullUnknown;
        nullUnknown.vt = VT_UNKNOWN;
        nullUnknown.punkVal = nullptr;
        ASSERT_EQ(VariantChangeType(&dst, &nullUnknown, 0, VT_DISPATCH), S_OK);
        EXPECT_EQ(dst.pdispVal, nullptr);
        // Overwriting dst with a null interface released the reference it held, which leaves
        // three.
        EXPECT_EQ(obj->refs(), 3u);
    }
    EXPECT_EQ(CountingObject::live, before);

    // An object that does not answer IDispatch.
    struct Plain : rt::Implements<Plain, rt::Object> {};
    auto plain = rt::make<Plain>();
    Variant src;
    src.vt = VT_UNKNOWN;
    src.punkVal = plain.get();
    plain->AddRef();
    Variant dst;
    EXPECT_EQ(VariantChangeType(&dst, &src, 0, VT_DISPATCH), DISP_E_TYPEMISMATCH);
    // Without IDispatch there is no default member to read, so text fails with the same code as
    // VT_DISPATCH.
    EXPECT_EQ(VariantChangeType(&dst, &src, 0, VT_BSTR), DISP_E_TYPEMISMATCH);
}

}  // namespace
