// The platform's Collection through its dual interface, early-bound and late-bound.
#include <gtest/gtest.h>

#include <functional>

#include "autort/collection.hpp"
#include "autort/enumvariant.h"
#include "autort/errorinfo.h"
#include "autort/hresult.hpp"
#include "autort/stdole2.h"
#include "tests/runtime/dispatch/late_bound.hpp"

namespace {

// Drives one collection through three pointers to the same object: the C++ class, its dual
// interface and IDispatch. Tests act through the interfaces and mostly read the outcome back
// through the C++ side, so an error in one route is not hidden by the same error in the other.
// Each test gets a new fixture holding "one" under K1, "two" without a key and "three" under k3,
// and the expected positions and counts rest on that. Error information belongs to the thread, so
// it is cleared after each test.
class CollectionAutomationTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so the tests can use both
        // pointers without checking them again.
        ASSERT_TRUE(iface);
        ASSERT_TRUE(disp);
        natural->Add(rt::Variant(u"one"), rt::String(u"K1"));
        natural->Add(rt::Variant(u"two"));
        natural->Add(rt::Variant(u"three"), rt::String(u"k3"));
    }
    void TearDown() override { SetErrorInfo(0, nullptr); }

    // Positions run from 1 up to and including Count, hence the loop bounds.
    std::vector<rt::String> items() {
        std::vector<rt::String> out;
        for (int32_t i = 1; i <= natural->Count(); ++i) out.push_back(natural->at(i).toString());
        return out;
    }

    // Must stay declared before the two pointers below, since members are initialised in order of
    // declaration and both are taken from this one.
    rt::ComPtr<rt::Collection> natural = rt::Collection::create();
    rt::ComPtr<Collection> iface = natural.as<Collection>();
    rt::ComPtr<IDispatch> disp = natural.as<IDispatch>();
};

TEST_F(CollectionAutomationTest, EarlyBoundMembersReachTheNaturalCollection) {
    LONG count = 0;
    ASSERT_EQ(S_OK, iface->get_Count(&count));
    EXPECT_EQ(3, count);

    struct Case {
        rt::Variant index;
        const char16_t* expected;
    };
    // A number of either type is a position and a string is a key. Keys match in any case: "K3"
    // finds k3 and "k1" finds K1.
    const Case cases[] = {{rt::Variant(int32_t(1)), u"one"}, {rt::Variant(2.0), u"two"}, {rt::Variant(u"K3"), u"three"},
                          {rt::Variant(u"k1"), u"one"}};
    for (const Case& c : cases) {
        rt::Variant got;
        ASSERT_EQ(S_OK, iface->get_Item(c.index, got.put()));
        EXPECT_EQ(rt::String(c.expected), got.toString());
    }

    // The arguments are item, key, before and after. This call gives first, one, two, three; the
    // next puts "last" behind "three"; removing K1 then takes out "one".
    ASSERT_EQ(S_OK, iface->Add(rt::Variant(u"first"), late::missing(), rt::Variant(int32_t(1)), late::missing()));
    ASSERT_EQ(S_OK, iface->Add(rt::Variant(u"last"), rt::Variant(u"kl"), late::missing(), rt::Variant(u"K3")));
    ASSERT_EQ(S_OK, iface->Remove(rt::Variant(u"K1")));
    EXPECT_EQ((std::vector<rt::String>{u"first", u"two", u"three", u"last"}), items());
}

TEST_F(CollectionAutomationTest, LateBoundMembersAreFoundByNameInAnyCase) {
    late::Outcome count = late::get(disp.get(), u"COUNT");
    ASSERT_EQ(S_OK, count.hr);
    EXPECT_EQ(VT_I4, count.result.vt);
    EXPECT_EQ(3, count.result.lVal);

    late::Outcome item = late::get(disp.get(), u"item", {rt::Variant(int16_t(2))});
    ASSERT_EQ(S_OK, item.hr);
    EXPECT_EQ(u"two", item.result.toString());

    // The default member: the collection read with an index.
    late::Outcome byDefault = late::invokeId(disp.get(), DISPID_VALUE, DISPATCH_PROPERTYGET, {rt::Variant(u"k3")});
    ASSERT_EQ(S_OK, byDefault.hr);
    EXPECT_EQ(u"three", byDefault.result.toString());

    // Key, Before and After are optional; named arguments pick them out.
    ASSERT_EQ(S_OK, late::invoke(disp.get(), u"add", DISPATCH_METHOD, {rt::Variant(u"zero")},
                                 {{u"before", rt::Variant(int32_t(1))}, {u"KEY", rt::Variant(u"k0")}})
                        .hr);
    ASSERT_EQ(S_OK, late::invoke(disp.get(), u"Add", DISPATCH_METHOD, {rt::Variant(u"end")}).hr);
    // The list is now zero, one, two, three, end, so position 3 removes "two".
    ASSERT_EQ(S_OK, late::invoke(disp.get(), u"Remove", DISPATCH_METHOD, {rt::Variant(int32_t(3))}).hr);
    EXPECT_EQ((std::vector<rt::String>{u"zero", u"one", u"three", u"end"}), items());
    // Shows that the named argument KEY arrived as the key and was not lost or taken for a
    // position.
    EXPECT_EQ(u"zero", natural->Item(rt::Variant(u"K0")).toString());

    // The name lookup itself refuses this one, so no member is called.
    late::Outcome unknown = late::get(disp.get(), u"Items");
    EXPECT_EQ(DISP_E_UNKNOWNNAME, unknown.hr);
}

TEST_F(CollectionAutomationTest, ErrorsCarryThePlatformNumbersThroughBothPaths) {
    struct Case {
        const char* name;
        std::function<HRESULT(Collection*)> early;
        std::u16string member;
        std::vector<rt::Variant> args;
        int32_t number;
        const char16_t* description;
    };
    // Each row states the same call twice, as a lambda for the dual interface and as a name with
    // arguments for IDispatch. Change both together, since one number and one description are
    // expected of both.
    const std::vector<Case> cases = {
        {"position 0", [](Collection* c) { rt::Variant v; return c->get_Item(rt::Variant(int32_t(0)), v.put()); },
         u"Item", {rt::Variant(int32_t(0))}, 9, u"Subscript out of range"},
        {"unknown key", [](Collection* c) { rt::Variant v; return c->get_Item(rt::Variant(u"nope"), v.put()); },
         u"Item", {rt::Variant(u"nope")}, 9, u"Subscript out of range"},
        {"index of another kind", [](Collection* c) { rt::Variant v; return c->get_Item(rt::Variant::null(), v.put()); },
         u"Item", {rt::Variant::null()}, 13, u"Type mismatch"},
        {"duplicate key",
         [](Collection* c) { return c->Add(rt::Variant(u"x"), rt::Variant(u"K3"), late::missing(), late::missing()); },
         u"Add", {rt::Variant(u"x"), rt::Variant(u"K3")}, 457,
         u"This key is already associated with an element of this collection"},
        {"before and after",
         [](Collection* c) { return c->Add(rt::Variant(u"x"), late::missing(), rt::Variant(int32_t(1)), rt::Variant(int32_t(2))); },
         u"Add", {rt::Variant(u"x"), late::missing(), rt::Variant(int32_t(1)), rt::Variant(int32_t(2))}, 5,
         u"Invalid procedure call or argument"},
        {"numeric key",
         [](Collection* c) { return c->Add(rt::Variant(u"x"), rt::Variant(int32_t(5)), late::missing(), late::missing()); },
         u"Add", {rt::Variant(u"x"), rt::Variant(int32_t(5))}, 13, u"Type mismatch"},
        {"remove past the end", [](Collection* c) { return c->Remove(rt::Variant(int32_t(4))); }, u"Remove",
         {rt::Variant(int32_t(4))}, 9, u"Subscript out of range"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HRESULT hr = c.early(iface.get());
        // The platform number sits in the low word: 9 becomes 0x800A0009 and 457 becomes
        // 0x800A01C9.
        EXPECT_EQ(HRESULT(0x800A0000 | c.number), hr);
        // Has to come before the late-bound call, which could replace the thread's error
        // information left by the early one.
        rt::Error early = rt::errorFromHResult(hr, iface.get(), IID_Collection);
        EXPECT_EQ(c.number, early.number());
        EXPECT_EQ(rt::String(c.description), early.description());
        EXPECT_FALSE(early.source().empty());

        // Both flags are passed because the rows mix a property, Item, with the methods Add and
        // Remove.
        late::Outcome late = late::invoke(disp.get(), c.member, DISPATCH_METHOD | DISPATCH_PROPERTYGET, c.args);
        // Through Invoke the return value says only that the member raised an error; the number
        // itself travels in scode.
        EXPECT_EQ(DISP_E_EXCEPTION, late.hr);
        EXPECT_EQ(HRESULT(0x800A0000 | c.number), late.scode);
        EXPECT_EQ(rt::String(c.description), late.description);
        EXPECT_EQ(early.source(), late.source);
        EXPECT_TRUE(late.helpFileNull);
        // The rows share one collection, so this also guards the later ones: position 4 is past
        // the end only while the count is 3.
        EXPECT_EQ(3, natural->Count()) << "a refused call changes nothing";
    }
}

// Collects the rest of an enumerator in batches of step, which must not exceed the 3 places in
// got.
std::vector<rt::String> drain(IEnumVARIANT* e, ULONG step) {
    std::vector<rt::String> out;
    for (;;) {
        VARIANT got[3];
        ULONG fetched = 0;
        HRESULT hr = e->Next(step, got, &fetched);
        // Takes what was fetched before looking at hr, because the last batch may be short. Three
        // items in steps of 2 come as two with S_OK, then one with S_FALSE.
        for (ULONG i = 0; i < fetched; ++i) {
            // The temporary takes over the raw variant and releases its content once the text has
            // been copied.
            out.push_back(rt::Variant::attach(got[i]).toString());
        }
        if (hr != S_OK) break;
    }
    return out;
}

TEST_F(CollectionAutomationTest, NewEnumEnumeratesInOrderAndKeepsItsSnapshot) {
    rt::ComPtr<IUnknown> unk;
    ASSERT_EQ(S_OK, iface->get__NewEnum(unk.put()));
    rt::ComPtr<IEnumVARIANT> e = unk.as<IEnumVARIANT>();
    ASSERT_TRUE(e);
    natural->Add(rt::Variant(u"later"));  // not in an enumerator made before

    EXPECT_EQ((std::vector<rt::String>{u"one", u"two", u"three"}), drain(e.get(), 2));
    EXPECT_EQ(S_OK, e->Reset());
    // The clone made next starts at the current position, so it yields "two" and "three" but not
    // "one".
    EXPECT_EQ(S_OK, e->Skip(1));
    rt::ComPtr<IEnumVARIANT> clone;
    ASSERT_EQ(S_OK, e->Clone(clone.put()));
    EXPECT_EQ((std::vector<rt::String>{u"two", u"three"}), drain(clone.get(), 1));
    // Draining the clone has not moved this enumerator. Two items remain, so a skip of five falls
    // short and says so with S_FALSE.
    EXPECT_EQ(S_FALSE, e->Skip(5));

    // For Each in a late-bound client: DISPID_NEWENUM read as a property (the name is hidden but
    // still found).
    late::Outcome viaId = late::invokeId(disp.get(), DISPID_NEWENUM, DISPATCH_METHOD | DISPATCH_PROPERTYGET, {});
    ASSERT_EQ(S_OK, viaId.hr);
    ASSERT_EQ(VT_UNKNOWN, viaId.result.vt);
    rt::ComPtr<IEnumVARIANT> fresh = viaId.result.toObject().as<IEnumVARIANT>();
    ASSERT_TRUE(fresh);
    // This enumerator was made after "later" was added and so includes it. Four items in steps of
    // 3 again end with a short batch.
    EXPECT_EQ((std::vector<rt::String>{u"one", u"two", u"three", u"later"}), drain(fresh.get(), 3));
    DISPID id = 0;
    EXPECT_EQ(S_OK, late::idOf(disp.get(), u"_NEWENUM", &id));
    EXPECT_EQ(DISPID_NEWENUM, id);
}

}  // namespace
