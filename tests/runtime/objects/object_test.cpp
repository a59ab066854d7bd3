/*
 * Checks the rules that reference-counted runtime objects keep: which interfaces they answer to,
 * when they are destroyed, which thread owns them and which library counts them. Most checks work
 * on a difference, taking a count first and comparing after references come and go. A counting
 * object supplies the live total, and a class defined here covers a destructor that uses its own
 * reference count.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "autort/collection.hpp"
#include "tests/runtime/counting_object.hpp"

namespace {

using rt::test::CountingObject;

TEST(Object, QueryInterfaceFollowsTheDeclaredList) {
    auto obj = rt::make<CountingObject>();
    EXPECT_EQ(obj->refs(), 1u);

    void* p = nullptr;
    ASSERT_EQ(obj->QueryInterface(IID_IDispatch, &p), S_OK);
    // The out pointer must be exactly the IDispatch part of the object, since a caller uses the
    // void pointer as that interface without adjustment. The call also added a reference, so the
    // count goes from 1 to 2 until the Release.
    EXPECT_EQ(p, static_cast<IDispatch*>(obj.get()));
    EXPECT_EQ(obj->refs(), 2u);
    static_cast<IUnknown*>(p)->Release();

    void* unk1 = nullptr;
    void* unk2 = nullptr;
    ASSERT_EQ(obj->QueryInterface(IID_IUnknown, &unk1), S_OK);
    ASSERT_EQ(static_cast<IDispatch*>(obj.get())->QueryInterface(IID_IUnknown, &unk2), S_OK);
    EXPECT_EQ(unk1, unk2) << "one identity whichever interface is asked";
    static_cast<IUnknown*>(unk1)->Release();
    static_cast<IUnknown*>(unk2)->Release();

    // Starting from a non-null value shows that a refused query clears the out pointer.
    p = reinterpret_cast<void*>(1);
    EXPECT_EQ(obj->QueryInterface(IID_ITypeInfo, &p), E_NOINTERFACE);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(obj->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
    EXPECT_EQ(obj->refs(), 1u);
}

TEST(Object, ImplOfFindsTheImplementationBehindAnInterface) {
    auto obj = rt::make<CountingObject>();
    IDispatch* disp = obj.get();
    auto back = rt::implOf<CountingObject>(disp);
    EXPECT_EQ(back.get(), obj.get());
    // A failed look-up gives an empty pointer and must leave no reference behind, which the count
    // of 2 below also proves.
    auto other = rt::implOf<rt::Collection>(disp);
    EXPECT_FALSE(other);
    EXPECT_EQ(obj->refs(), 2u);  // obj and back
}

TEST(Object, LastReleaseDestroys) {
    // The live total is shared by the whole program, so only the change from this value is
    // checked.
    const int before = CountingObject::live;
    {
        auto a = rt::make<CountingObject>();
        rt::ComPtr<CountingObject> b = a;
        EXPECT_EQ(CountingObject::live, before + 1);
    }
    EXPECT_EQ(CountingObject::live, before);
}

// A destructor that hands its object around (AddRef, then Release) must not delete it again.
class SelfReferencing : public rt::Implements<SelfReferencing, rt::Object> {
public:
    explicit SelfReferencing(int& destroyed) : destroyed_(destroyed) {}
    ~SelfReferencing() override {
        // The last Release has already brought the count to zero; with plain counting this pair
        // would go 0, 1, 0 and start a second destruction.
        AddRef();
        Release();
        ++destroyed_;
    }

private:
    // Refers to the test's own variable, because the object is gone when the number is read.
    int& destroyed_;
};

TEST(Object, DestructorMayTakeAndDropAReference) {
    int destroyed = 0;
    // The temporary holds the sole reference, so the reset destroys the object at once.
    rt::make<SelfReferencing>(destroyed).reset();
    EXPECT_EQ(destroyed, 1);
}

TEST(Object, RemembersItsOwnerThread) {
    auto obj = rt::make<CountingObject>();
    EXPECT_TRUE(obj->onOwnerThread());
    // Starts as true so that the false expected below can only come from the other thread's
    // answer.
    bool elsewhere = true;
    std::thread([&] { elsewhere = obj->onOwnerThread(); }).join();
    EXPECT_FALSE(elsewhere);
}

TEST(Object, LiveObjectsCountPerLibrary) {
    const uint32_t before = rt::Object::liveObjects();
    auto a = rt::make<CountingObject>();
    auto b = rt::make<CountingObject>();
    EXPECT_EQ(rt::Object::liveObjects(), before + 2);
    // The runtime's own objects count towards the runtime, not towards this executable.
    auto c = rt::Collection::create();
    EXPECT_EQ(rt::Object::liveObjects(), before + 2);
    a.reset();
    b.reset();
    // The collection is still alive here, yet the count is back at its start.
    EXPECT_EQ(rt::Object::liveObjects(), before);
}

TEST(Object, HeldInKnowsTheObjectByItsIdentityOrItsDispatch) {
    auto obj = rt::make<CountingObject>();
    auto other = rt::make<CountingObject>();
    // Taken before a variant holds the object; the same number at the end shows that the heldIn
    // calls leave no reference behind.
    const uint32_t refs = obj->references();
    // Passed as a plain IUnknown, the object is still stored as VT_DISPATCH, because it offers
    // that interface.
    rt::Variant byDispatch(static_cast<IUnknown*>(static_cast<IDispatch*>(obj.get())));
    ASSERT_EQ(byDispatch.vt, VT_DISPATCH);
    EXPECT_TRUE(obj->heldIn(byDispatch));
    EXPECT_FALSE(other->heldIn(byDispatch));

    rt::ComPtr<IUnknown> identity;
    ASSERT_EQ(obj->QueryInterface(IID_IUnknown, identity.putVoid()), S_OK);
    VARIANT byIdentity{};
    byIdentity.vt = VT_UNKNOWN;
    // A raw VARIANT only borrows the pointer: nothing is added here and nothing is cleared later,
    // and the reference belongs to the smart pointer.
    byIdentity.punkVal = identity.get();
    EXPECT_TRUE(obj->heldIn(byIdentity));
    identity.reset();

    VARIANT byReference{};
    byReference.vt = VT_BYREF | VT_DISPATCH;
    IDispatch* pointer = obj.get();
    byReference.ppdispVal = &pointer;
    EXPECT_FALSE(obj->heldIn(byReference)) << "a reference to a variable holds no object";
    EXPECT_FALSE(obj->heldIn(rt::Variant(int32_t(1))));
    EXPECT_FALSE(obj->heldIn(rt::Variant(static_cast<IUnknown*>(nullptr))));
    byDispatch.clear();
    EXPECT_EQ(obj->references(), refs);
}

}  // namespace
