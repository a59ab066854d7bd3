// Sets that nothing outside their own cycles holds any more are closed; sets that the client can
// still reach (itself, its Columns, a column whose oParent it is) stay open. Through the scripted
// driver manager, which also fails a release on demand.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "autort/events.hpp"
#include "resultset/sql_data_types.h"
#include "tests/resultset/data_set_fixture.h"

namespace nuva::test {
namespace {

using Kept = std::vector<rt::ComPtr<rt::Object>>;

// An object of the client's own, put into a set's Columns.
class ClientObject : public rt::Object {
public:
    explicit ClientObject(bool* gone) : gone_(gone) {}
    ~ClientObject() override { *gone_ = true; }

private:
    // The caller's flag, which has to outlive this object because the destructor writes to it.
    bool* gone_;
};

// Fixture for sets that lose their last outside reference. The tests drop their own ComPtr, then
// look at the statements still live in the fake, the object count and owner->removed.
class ForgottenSet : public DataSetTest {
public:
    void SetUp() override {
        DataSetTest::SetUp();
        // Each set takes a statement of its own (openOwn).
        ASSERT_EQ(odbc::SQLFreeStmt(stmt, odbc::SQL_DROP), odbc::SQL_SUCCESS);
        rows.columns = {{"A", SQLVarchar}, {"B", SQLVarchar}};
        rows.rows = {{std::string("1"), std::string("2")}, {std::string("3"), std::string("4")}};
    }

    // A set on a statement of its own, held by the caller only.
    rt::ComPtr<DataSet> openOwn(ResultSetFactory& factory = defaultResultSetFactory()) {
        // EXPECT, since a fatal assertion cannot be used in a function that returns a value.
        EXPECT_EQ(odbc::SQLAllocStmt(dbc, stmt), odbc::SQL_SUCCESS);
        rt::ComPtr<DataSet> set = open(factory);
        // A reference left in this container would keep the set held after the caller lets it go.
        opened.clear();
        return set;
    }

    bool removed(const rt::ComPtr<DataSet>& set) const { return removed(set.get()); }
    // Compares addresses without reading through the pointer, so a test may ask about a set that
    // is already destroyed.
    bool removed(const DataSet* set) const {
        for (rt::Object* s : owner->removed)
            if (s == static_cast<const rt::Object*>(set)) return true;
        return false;
    }
};

TEST_F(ForgottenSet, IsClosedLikeCloseStmtAndGoesWithItsColumns) {
    TracingFactory factory;
    // Taken before the set exists, so that an equal count at the end means the set, its Columns
    // and its columns are gone.
    const uint32_t baseline = rt::Object::liveObjects();
    int eventsRan = 0;
    // If the event never ran, 99 could not be taken for the expected 0.
    size_t statementsDuringEvents = 99;
    rt::ComPtr<DataSet> set = openOwn(factory);
    const DataSet* address = set.get();
    EXPECT_EQ(owner->references(), 2u) << "the test's and the set's";
    // Nothing in this test runs the queue itself, so eventsRan becoming 1 shows that dropping the
    // set did it.
    rt::currentEventQueue()->post([&] {
        ++eventsRan;
        statementsDuringEvents = fake.live("stmt");
    });

    set.reset();
    EXPECT_EQ(factory.gone, (std::vector<std::string>{"B", "A"}));
    EXPECT_EQ(fake.live("stmt"), 0u);
    EXPECT_TRUE(removed(address));
    EXPECT_EQ(eventsRan, 1) << "host events run last, as in CloseStmt";
    EXPECT_EQ(statementsDuringEvents, 0u);
    EXPECT_EQ(rt::Object::liveObjects(), baseline);
    EXPECT_EQ(owner->references(), 1u) << "the set let its owner go";
}

TEST_F(ForgottenSet, AFailedReleaseIsIgnoredAndTheSetLeavesTheOpenListAllTheSame) {
    const uint32_t baseline = rt::Object::liveObjects();
    rt::ComPtr<DataSet> set = openOwn();
    const DataSet* address = set.get();
    // One scripted error: the first release fails, and the second one brings the live count to 0.
    fake.script("SQLFreeStmt", {odbc::SQL_ERROR});
    // Leaves out the SQLFreeStmt call from SetUp, so the count of 2 covers the reset alone.
    fake.clearCalls();
    set.reset();
    EXPECT_TRUE(removed(address));
    EXPECT_EQ(rt::Object::liveObjects(), baseline);
    EXPECT_EQ(fake.count("SQLFreeStmt"), 2u) << "the close, then destruction's second try";
    EXPECT_EQ(fake.live("stmt"), 0u);
}

// What the client keeps when it lets the set itself go, and whether the set stays open for it.
struct Keeping {
    const char* what;
    bool staysOpen;
    // Called while the test still holds the set; what it returns is all the client has left once
    // the test drops its own reference.
    std::function<Kept(ForgottenSet&, const rt::ComPtr<DataSet>&)> keep;
};

const Keeping kKeeping[] = {
    {"nothing", false, [](ForgottenSet&, const rt::ComPtr<DataSet>&) { return Kept{}; }},
    {"the set", true, [](ForgottenSet&, const rt::ComPtr<DataSet>& set) { return Kept{set}; }},
    {"its Columns", true, [](ForgottenSet&, const rt::ComPtr<DataSet>& set) { return Kept{set->Columns()}; }},
    {"its first column", true, [](ForgottenSet&, const rt::ComPtr<DataSet>& set) { return Kept{column(set, 1)}; }},
    {"its last column", true, [](ForgottenSet&, const rt::ComPtr<DataSet>& set) { return Kept{column(set, 2)}; }},
    {"a column taken out of Columns", true,
     [](ForgottenSet&, const rt::ComPtr<DataSet>& set) {
         // Taken before removeAt, so the column outlives its place in Columns; its oParent still
         // leads to the set.
         Kept kept{column(set, 1)};
         set->Columns()->removeAt(1);
         return kept;
     }},
    {"nothing, a column taken out of Columns and dropped", false,
     [](ForgottenSet&, const rt::ComPtr<DataSet>& set) {
         set->Columns()->removeAt(1);
         return Kept{};
     }},
    {"nothing, a column in Columns twice", false,
     [](ForgottenSet&, const rt::ComPtr<DataSet>& set) {
         // Columns now holds two references to one column, both inside the set's own cycle, so
         // neither counts as the client's.
         set->Columns()->Add(rt::Variant(static_cast<IUnknown*>(column(set, 1).get())));
         return Kept{};
     }},
    {"nothing, Columns in another order", false,
     [](ForgottenSet&, const rt::ComPtr<DataSet>& set) {
         // The local reference keeps the column alive between its removal and its return to
         // Columns, where it now follows B.
         rt::ComPtr<DataColumn> a = column(set, 1);
         set->Columns()->removeAt(1);
         set->Columns()->Add(rt::Variant(static_cast<IUnknown*>(a.get())), u"A");
         return Kept{};
     }},
    {"a column whose oParent is now nothing", false,
     [](ForgottenSet&, const rt::ComPtr<DataSet>& set) {
         rt::ComPtr<DataColumn> c = column(set, 1);
         c->oParent(nullptr);
         return Kept{c};
     }},
    {"a column whose oParent is now another set", false,
     [](ForgottenSet& test, const rt::ComPtr<DataSet>& set) {
         rt::ComPtr<DataSet> other = test.openOwn();
         rt::ComPtr<DataColumn> c = column(set, 1);
         // From here the kept column leads to the other set and no longer to this one;
         // kept.clear() then lets the column and the other set go.
         c->oParent(other);
         return Kept{c};
     }},
    {"a column of another set put into its Columns", false,
     [](ForgottenSet& test, const rt::ComPtr<DataSet>& set) {
         rt::ComPtr<DataSet> other = test.openOwn();
         rt::ComPtr<DataColumn> c = column(other, 1);
         // The column's oParent is the other set, so being listed in these Columns gives the
         // client no way back to this set.
         set->Columns()->Add(rt::Variant(static_cast<IUnknown*>(c.get())));
         return Kept{other};
     }},
};

TEST_F(ForgottenSet, StaysOpenExactlyWhileTheClientCanReachIt) {
    for (const Keeping& k : kKeeping) {
        SCOPED_TRACE(k.what);
        // A new set may get the address of one destroyed in an earlier turn, and an old entry
        // would then match it.
        owner->removed.clear();
        const uint32_t baseline = rt::Object::liveObjects();
        rt::ComPtr<DataSet> set = openOwn();
        const DataSet* address = set.get();
        Kept kept = k.keep(*this, set);
        set.reset();
        EXPECT_EQ(!removed(address), k.staysOpen);

        kept.clear();
        EXPECT_TRUE(removed(address)) << "closed once the client lets go";
        EXPECT_EQ(fake.live("stmt"), 0u);
        EXPECT_EQ(rt::Object::liveObjects(), baseline);
    }
}

TEST_F(ForgottenSet, ASetReachedOnlyThroughAColumnsParentStillMovesAndCloses) {
    rt::ComPtr<DataColumn> kept;
    {
        rt::ComPtr<DataSet> set = openOwn();
        // Once the block ends, kept->oParent() is the one path left to the set.
        kept = column(set, 2);
    }
    EXPECT_EQ(fake.live("stmt"), 1u);
    EXPECT_EQ(kept->Value().toString(), u"2");
    kept->oParent()->MoveNext();
    EXPECT_EQ(kept->Value().toString(), u"4");
    EXPECT_FALSE(kept->oParent()->Eof());
    kept->oParent()->CloseStmt();
    EXPECT_EQ(fake.live("stmt"), 0u);
    EXPECT_EQ(owner->removed.size(), 1u);
    EXPECT_EQ(kept->Value().toString(), u"4") << "a column outlives its closed set's statement";
}

TEST_F(ForgottenSet, ClientObjectsInColumnsAreReleasedWithTheSet) {
    bool gone = false;
    rt::ComPtr<DataSet> set = openOwn();
    // The ComPtr from rt::make lasts until the end of this statement; after that Columns holds the
    // one reference to the object.
    set->Columns()->Add(rt::Variant(static_cast<IUnknown*>(rt::make<ClientObject>(&gone).get())), u"MINE");
    set.reset();
    EXPECT_TRUE(gone);
    EXPECT_EQ(fake.live("stmt"), 0u);
}

}  // namespace
}  // namespace nuva::test
