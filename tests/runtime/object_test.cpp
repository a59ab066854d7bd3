/*
 * Checks the shared object base: reference counting, interface lookup, the owner thread, live
 * object counts and release observers. CountingObject serves as the ordinary object, and small
 * local classes cover observers and destructors that use their own object. Most checks compare a
 * reference count or a list of the counts an observer was told, so the order of AddRef and Release
 * calls in each test matters.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "autort/collection.hpp"
#include "counting_object.hpp"

namespace {

using rt::test::CountingObject;

TEST(Object, QueryInterfaceFollowsTheDeclaredList) {
    auto obj = rt::make<CountingObject>();
    // refs() takes a reference and returns what its release leaves, so the reading does not count
    // itself.
    EXPECT_EQ(obj->refs(), 1u);

    void* p = nullptr;
    ASSERT_EQ(obj->QueryInterface(IID_IDispatch, &p), S_OK);
    EXPECT_EQ(p, static_cast<IDispatch*>(obj.get()));
    EXPECT_EQ(obj->refs(), 2u);
    // A successful QueryInterface adds a reference for the caller, which has to be given back.
    static_cast<IUnknown*>(p)->Release();

    void* unk1 = nullptr;
    void* unk2 = nullptr;
    ASSERT_EQ(obj->QueryInterface(IID_IUnknown, &unk1), S_OK);
    ASSERT_EQ(static_cast<IDispatch*>(obj.get())->QueryInterface(IID_IUnknown, &unk2), S_OK);
    EXPECT_EQ(unk1, unk2) << "one identity whichever interface is asked";
    static_cast<IUnknown*>(unk1)->Release();
    static_cast<IUnknown*>(unk2)->Release();

    // Starting from a non-null value shows that a failed query clears the pointer it was given.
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
    // Asking for a class the object is not gives an empty pointer and leaves no extra reference
    // behind, as the count below confirms.
    auto other = rt::implOf<rt::Collection>(disp);
    EXPECT_FALSE(other);
    EXPECT_EQ(obj->refs(), 2u);  // obj and back
}

TEST(Object, LastReleaseDestroys) {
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
        // The count has already reached zero, so this pair brings it to zero a second time. A
        // delete at that point would run the destructor again from within itself.
        AddRef();
        Release();
        ++destroyed_;
    }

private:
    // Refers to a counter outside the object, so that it can be read after the object is gone.
    int& destroyed_;
};

TEST(Object, DestructorMayTakeAndDropAReference) {
    int destroyed = 0;
    rt::make<SelfReferencing>(destroyed).reset();
    EXPECT_EQ(destroyed, 1);
}

TEST(Object, RemembersItsOwnerThread) {
    auto obj = rt::make<CountingObject>();
    EXPECT_TRUE(obj->onOwnerThread());
    bool elsewhere = true;
    // Joined before elsewhere is read, so the other thread's answer is in place.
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
    // The collection c is still alive when the count returns to its starting value, so it is
    // confirmed again that it is not included.
    a.reset();
    b.reset();
    EXPECT_EQ(rt::Object::liveObjects(), before);
}

// Records what each release it hears of leaves.
class RecordingObserver final : public rt::ReleaseObserver {
public:
    // Runs during the release, when references() already gives the count that release left.
    void released(rt::Object& object) noexcept override { heard.push_back(object.references()); }
    std::vector<uint32_t> heard;
};

TEST(Object, AnObserverHearsOfEveryReleaseThatLeavesReferences) {
    RecordingObserver observer;
    auto obj = rt::make<CountingObject>();
    obj->observeReleases(&observer);
    obj->AddRef();
    obj->AddRef();
    EXPECT_EQ(obj->references(), 3u);
    // The count goes from 3 to 2 and then to 1, and the observer is told after each step. AddRef
    // is not reported.
    obj->Release();
    obj->Release();
    EXPECT_EQ(observer.heard, (std::vector<uint32_t>{2, 1}));

    // Not of the release that destroys the object.
    const int before = CountingObject::live;
    obj.reset();
    EXPECT_EQ(CountingObject::live, before - 1);
    EXPECT_EQ(observer.heard.size(), 2u);

    auto other = rt::make<CountingObject>();
    other->observeReleases(&observer);
    other->observeReleases(nullptr);
    other->AddRef();
    other->Release();
    EXPECT_EQ(observer.heard.size(), 2u) << "null stops it";
}

// Hears the releases of any object while the gate it was given has at most the limit.
class GatedObserver final : public rt::ReleaseObserver {
public:
    // The gate's count decides whether the observer is told, whichever object is being released.
    // The gate and the limit are set through the base class.
    GatedObserver(const rt::Object& gate, uint32_t limit) { tellWhileAtMost(gate, limit); }
    void released(rt::Object& object) noexcept override { heard.push_back(object.references()); }
    void limit(const rt::Object& gate, uint32_t limit) { tellWhileAtMost(gate, limit); }
    std::vector<uint32_t> heard;
};

TEST(Object, AGatedObserverHearsOnlyWhileTheGateHasAtMostItsLimit) {
    auto gate = rt::make<CountingObject>();
    auto member = rt::make<CountingObject>();
    GatedObserver observer(*gate, 2);
    gate->observeReleases(&observer);
    member->observeReleases(&observer);
    gate->AddRef();
    gate->AddRef();  // 3: above the limit
    // The gate stands at 3 against a limit of 2, so this pair on the member goes unheard.
    member->AddRef();
    member->Release();
    EXPECT_TRUE(observer.heard.empty()) << "a member's release while the gate has more";
    gate->Release();  // leaves 2: at the limit, told
    EXPECT_EQ(observer.heard, (std::vector<uint32_t>{2}));
    // The gate is now at 2, so the member's release is told and records the 1 it leaves.
    member->AddRef();
    member->Release();
    EXPECT_EQ(observer.heard, (std::vector<uint32_t>{2, 1}));

    // A new limit counts from the next release on.
    observer.limit(*gate, 1);
    // The gate still has 2 references, which is above the new limit of 1, so the member's release
    // is silent again.
    member->AddRef();
    member->Release();
    EXPECT_EQ(observer.heard.size(), 2u);
    gate->Release();  // leaves 1
    EXPECT_EQ(observer.heard, (std::vector<uint32_t>{2, 1, 1}));
    // The observer was declared last and is destroyed first, so both objects must let go of it
    // before the test ends.
    gate->observeReleases(nullptr);
    member->observeReleases(nullptr);
}

// Observed by an observer that would fail the test if it heard anything.
class ObservedWhileDestroyed : public rt::Implements<ObservedWhileDestroyed, rt::Object>,
                               private rt::ReleaseObserver {
public:
    // The object observes itself, so a release in its own destructor would reach released() unless
    // observation had stopped by then.
    ObservedWhileDestroyed() { observeReleases(this); }
    ~ObservedWhileDestroyed() override {
        AddRef();
        Release();
    }
    void released(rt::Object&) noexcept override { ++heard; }
    // Static, so the count can still be read once the object has been destroyed; the test sets it
    // to 0 first.
    static inline int heard = 0;
};

TEST(Object, NoObserverHearsOfReleasesDuringDestruction) {
    ObservedWhileDestroyed::heard = 0;
    auto obj = rt::make<ObservedWhileDestroyed>();
    obj->AddRef();
    obj->Release();
    EXPECT_EQ(ObservedWhileDestroyed::heard, 1);
    obj.reset();
    EXPECT_EQ(ObservedWhileDestroyed::heard, 1);
}

TEST(Object, HeldInKnowsTheObjectByItsIdentityOrItsDispatch) {
    auto obj = rt::make<CountingObject>();
    auto other = rt::make<CountingObject>();
    const uint32_t refs = obj->references();
    rt::Variant byDispatch(static_cast<IUnknown*>(static_cast<IDispatch*>(obj.get())));
    // The Variant was given an IUnknown pointer but is typed as a dispatch, so this covers the
    // dispatch form and the raw VARIANT below covers the identity form.
    ASSERT_EQ(byDispatch.vt, VT_DISPATCH);
    EXPECT_TRUE(obj->heldIn(byDispatch));
    EXPECT_FALSE(other->heldIn(byDispatch));

    rt::ComPtr<IUnknown> identity;
    ASSERT_EQ(obj->QueryInterface(IID_IUnknown, identity.putVoid()), S_OK);
    VARIANT byIdentity{};
    byIdentity.vt = VT_UNKNOWN;
    // The pointer is borrowed without a reference and the raw VARIANT is not cleared, so identity
    // has to stay set until the check is done.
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
    // With the Variant cleared and the identity pointer reset, the count is back at its start, so
    // heldIn keeps no reference of its own.
    EXPECT_EQ(obj->references(), refs);
}

}  // namespace
