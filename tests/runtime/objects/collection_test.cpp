/*
 * Exercises a one-based collection with optional keys through its public calls: adding at the end
 * or next to another item, reading by position or key, removing, and copying the items out. Each
 * test builds its own collection; the one value shared between tests is the count of live objects,
 * so it is compared with a starting value. Refusals are checked by error number, and the contents
 * are then read again to show that the refused call changed nothing. Where the sequence matters,
 * the items are joined into one string, so a single comparison covers both their order and their
 * number.
 */
#include <gtest/gtest.h>

#include "autort/collection.hpp"
#include "tests/runtime/counting_object.hpp"
#include "tests/runtime/error_of.hpp"

namespace {

using rt::Collection;
using rt::String;
using rt::Variant;
using rt::test::CountingObject;
using rt::test::errorOf;

// Both ends of the loop are inclusive because positions run from 1 to Count(); an empty collection
// gives an empty string.
String order(const Collection& c) {
    String out;
    for (int32_t i = 1; i <= c.Count(); ++i) out += c.at(i).toString();
    return out;
}

TEST(Collection, PositionsStartAtOne) {
    auto c = Collection::create();
    EXPECT_EQ(c->Count(), 0);
    c->Add(Variant(u"a"));
    c->Add(Variant(u"b"));
    c->Add(Variant(u"c"));
    EXPECT_EQ(c->Count(), 3);
    EXPECT_EQ(order(*c), u"abc");
    EXPECT_EQ(c->Item(Variant(int32_t(1))).toString(), u"a");
    EXPECT_EQ(c->Item(Variant(int16_t(3))).toString(), u"c");
    EXPECT_EQ(c->Item(Variant(2.0)).toString(), u"b");
    EXPECT_EQ(c->Item(Variant(2.5)).toString(), u"b") << "rounded half to even";
    // 1.5 lies halfway between 1 and 2 and goes up to the even 2, while 2.5 goes down to the same
    // 2. Rounding halves up would have read "c" for 2.5.
    EXPECT_EQ(c->Item(Variant(1.5)).toString(), u"b");
}

TEST(Collection, MissingItemsAndWrongIndexKinds) {
    auto c = Collection::create();
    c->Add(Variant(u"a"), String(u"k"));
    // With one item stored, 1 is the only valid position and "k" the only valid key. Numbers
    // outside the range and unknown keys give 9, text is taken as a key even when it looks like a
    // number, and a variant that is neither number nor text gives 13.
    struct Case {
        const char* name;
        Variant index;
        int32_t error;
    } cases[] = {
        {"zero", Variant(int32_t(0)), 9},
        {"one past", Variant(int32_t(2)), 9},
        {"negative", Variant(int32_t(-1)), 9},
        {"zero as an Integer", Variant(int16_t(0)), 9},
        {"one past as an Integer", Variant(int16_t(2)), 9},
        {"beyond Long", Variant(1e12), 9},
        {"unknown key", Variant(u"nokey"), 9},
        {"numeric text is a key", Variant(u"1"), 9},
        {"null", Variant::null(), 13},
        {"empty", Variant(), 13},
        {"object", Variant(static_cast<IUnknown*>(nullptr)), 13},
    };
    // Item and Remove must resolve an index alike, so they share the rows. A Remove that wrongly
    // succeeded would also show in the count after the loop.
    for (const Case& k : cases) {
        EXPECT_EQ(errorOf([&] { c->Item(k.index); }), k.error) << k.name;
        EXPECT_EQ(errorOf([&] { c->Remove(k.index); }), k.error) << k.name;
    }
    EXPECT_EQ(c->Count(), 1);
    // These two take a plain integer position, with no variant to convert, and have to check the
    // range themselves: 0 is below it and 2 is one past the single item.
    EXPECT_EQ(errorOf([&] { c->at(0); }), 9);
    EXPECT_EQ(errorOf([&] { c->removeAt(2); }), 9);
    try {
        c->Item(Variant(int32_t(5)));
        ADD_FAILURE() << "no error";
    } catch (const rt::Error& e) {
        EXPECT_EQ(e.description(), u"Subscript out of range");
    }
}

TEST(Collection, KeysInAnyCase) {
    auto c = Collection::create();
    c->Add(Variant(u"first"), String(u"Name"));
    c->Add(Variant(u"second"), String(u"\u0436\u0443\u043A"));  // Cyrillic
    c->Add(Variant(u"third"));
    EXPECT_EQ(c->Item(Variant(u"NAME")).toString(), u"first");
    EXPECT_EQ(c->Item(Variant(u"name")).toString(), u"first");
    // These are the upper-case forms of the three letters stored above, so ignoring case has to
    // reach past ASCII.
    EXPECT_EQ(c->Item(Variant(u"\u0416\u0423\u041A")).toString(), u"second");
    EXPECT_EQ(*c->keyAt(1), u"Name") << "the key as it was given";
    EXPECT_FALSE(c->keyAt(3).has_value());

    BSTR key = SysAllocString(u"nAmE");
    // A by-reference variant holds a pointer to the BSTR, so the lookup has to follow it to reach
    // the text. The variant does not own the string, which is why the test frees it itself.
    VARIANT byRef;
    byRef.vt = VT_BYREF | VT_BSTR;
    byRef.pbstrVal = &key;
    EXPECT_EQ(c->Item(reinterpret_cast<Variant&>(byRef)).toString(), u"first");
    SysFreeString(key);
}

TEST(Collection, DuplicateKeyIsRefusedAndNothingIsAdded) {
    auto c = Collection::create();
    c->Add(Variant(u"a"), String(u"Key"));
    c->Add(Variant(u"b"));
    try {
        // Position 1 is valid, so the clash of "KEY" with "Key" is the only reason to refuse.
        // Inserting the item before checking the key would leave "xab".
        c->Add(Variant(u"x"), String(u"KEY"), Variant(int32_t(1)));
        FAIL();
    } catch (const rt::Error& e) {
        EXPECT_EQ(e.number(), 457);
        EXPECT_EQ(e.description(), u"This key is already associated with an element of this collection");
    }
    EXPECT_EQ(c->Count(), 2);
    EXPECT_EQ(order(*c), u"ab");
    // Once removed, the key is free again.
    c->Remove(Variant(u"kEy"));
    c->Add(Variant(u"c"), String(u"key"));
    EXPECT_EQ(order(*c), u"bc");
}

TEST(Collection, RemoveByPositionAndKey) {
    auto c = Collection::create();
    // Each letter is both value and key, so a key that ends up pointing at a neighbour shows as a
    // wrong letter.
    for (const char16_t* s : {u"a", u"b", u"c", u"d"}) c->Add(Variant(s), String(s));
    c->Remove(Variant(int32_t(2)));
    EXPECT_EQ(order(*c), u"acd");
    // The first removal moved "d" from position 4 to 3, so its key has to follow it there.
    c->Remove(Variant(u"D"));
    EXPECT_EQ(order(*c), u"ac");
    c->removeAt(1);
    EXPECT_EQ(order(*c), u"c");
    EXPECT_EQ(c->Item(Variant(u"c")).toString(), u"c") << "keys still point at the right item";
    EXPECT_EQ(errorOf([&] { c->Item(Variant(u"b")); }), 9);
}

// Every change of the items moves the count on; reading and refused changes do not.
TEST(Collection, CountsTheChangesOfItsItems) {
    auto c = Collection::create();
    uint64_t seen = c->changes();
    // Stores the new count as it compares, so each call covers just the steps since the previous
    // one. Calling it twice for one step would report false the second time.
    const auto changed = [&] {
        const bool moved = c->changes() != seen;
        seen = c->changes();
        return moved;
    };
    c->Add(Variant(u"a"), String(u"a"));
    EXPECT_TRUE(changed()) << "Add";
    c->Add(Variant(u"b"), std::nullopt, Variant(int32_t(1)));
    EXPECT_TRUE(changed()) << "Add before";
    c->Item(Variant(int32_t(1)));
    c->at(2);
    c->Count();
    c->snapshot();
    EXPECT_FALSE(changed()) << "reading";
    // "A" clashes with the key "a", and position 5 is past the two items, so both calls fail
    // before changing anything.
    EXPECT_NE(errorOf([&] { c->Add(Variant(u"x"), String(u"A")); }), 0);
    EXPECT_NE(errorOf([&] { c->Remove(Variant(int32_t(5))); }), 0);
    EXPECT_FALSE(changed()) << "refused changes";
    c->Remove(Variant(u"a"));
    EXPECT_TRUE(changed()) << "Remove";
    c->removeAt(1);
    EXPECT_TRUE(changed()) << "removeAt";
}

TEST(Collection, AddBeforeAndAfter) {
    auto c = Collection::create();
    c->Add(Variant(u"b"), String(u"kb"));
    c->Add(Variant(u"d"));
    // The contents go from "bd" to "abd", then "abcd" by placing "c" after the key "KB", then
    // "abcde" by placing "e" after position 4. An empty variant and the DISP_E_PARAMNOTFOUND error
    // variant both count as a position that was left out.
    c->Add(Variant(u"a"), std::nullopt, Variant(int32_t(1)));
    c->Add(Variant(u"c"), std::nullopt, Variant(), Variant(u"KB"));
    c->Add(Variant(u"e"), std::nullopt, Variant::error(DISP_E_PARAMNOTFOUND), Variant(int32_t(4)));
    EXPECT_EQ(order(*c), u"abcde");

    struct Case {
        const char* name;
        Variant before, after;
        int32_t error;
    } cases[] = {
        {"before past the end", Variant(int32_t(6)), Variant(), 9},
        {"after zero", Variant(), Variant(int32_t(0)), 9},
        {"unknown key", Variant(u"zz"), Variant(), 9},
        {"both given", Variant(int32_t(1)), Variant(int32_t(1)), 5},
    };
    // Each row offers the unused key "new", which the lookup after the loop must not find. In the
    // last row either position would be valid alone; giving both is what fails, with 5.
    for (const Case& k : cases) {
        EXPECT_EQ(errorOf([&] { c->Add(Variant(u"x"), String(u"new"), k.before, k.after); }), k.error) << k.name;
        EXPECT_EQ(c->Count(), 5) << k.name;
    }
    EXPECT_EQ(errorOf([&] { c->Item(Variant(u"new")); }), 9) << "a refused Add keeps no key";
}

TEST(Collection, HoldsAndReleasesObjectReferences) {
    const int before = CountingObject::live;
    auto c = Collection::create();
    {
        auto obj = rt::make<CountingObject>();
        c->Add(Variant(static_cast<IUnknown*>(static_cast<IDispatch*>(obj.get()))));
        c->Add(Variant(static_cast<IUnknown*>(static_cast<IDispatch*>(obj.get()))), String(u"again"));
        // One reference belongs to obj and one to each of the two items, though both items hold
        // the same object.
        EXPECT_EQ(obj->refs(), 3u);
        Variant item = c->Item(Variant(u"again"));
        EXPECT_EQ(item.toObject().get(), static_cast<IUnknown*>(static_cast<IDispatch*>(obj.get())));
    }
    EXPECT_EQ(CountingObject::live, before + 1);
    // The second item moves down to position 1, so the same call is repeated below to remove it.
    // The object lives until that last reference goes.
    c->Remove(Variant(int32_t(1)));
    EXPECT_EQ(CountingObject::live, before + 1);
    c->Remove(Variant(int32_t(1)));
    EXPECT_EQ(CountingObject::live, before);
    // The new object arrives with a reference that no smart pointer here owns. The next line gives
    // it up through the stored pointer, leaving the collection's reference as the last one.
    c->Add(Variant(static_cast<IUnknown*>(rt::test::newDispatch())));
    c->at(1).pdispVal->Release();  // the collection keeps its own reference
    c.reset();
    EXPECT_EQ(CountingObject::live, before) << "destroying the collection releases its items";
}

TEST(Collection, ManyItemsKeepOrderAndKeys) {
    auto c = Collection::create();
    const int32_t n = 5000;
    for (int32_t i = 0; i < n; ++i) c->Add(Variant(i), String(u"K") + rt::fromUtf8(std::to_string(i)));
    // Removes the even values by key in the other case, leaving 2500 odd ones.
    for (int32_t i = 0; i < n; i += 2) c->Remove(Variant(String(u"k") + rt::fromUtf8(std::to_string(i))));
    ASSERT_EQ(c->Count(), n / 2);
    // Value i began at position i + 1; with the even ones gone, position 1 holds 1, position 2
    // holds 3 and position 2500 holds 4999.
    for (int32_t pos = 1; pos <= c->Count(); ++pos) ASSERT_EQ(c->at(pos).lVal, 2 * pos - 1);
    // This item moved from position 5000 to 2500, so its key must have been kept in step with
    // every removal before it.
    EXPECT_EQ(c->Item(Variant(u"K4999")).lVal, 4999);
    auto items = c->snapshot();
    ASSERT_EQ(items.size(), size_t(n / 2));
    EXPECT_EQ(items.front().lVal, 1);
    EXPECT_EQ(items.back().lVal, 4999);
}

}  // namespace
