// The cursor, closing, and the ownership cycles, through the scripted driver manager: failing
// releases and fetch warnings on demand.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "autort/error.hpp"
#include "autort/events.hpp"
#include "resultset/sql_data_types.h"
#include "tests/connection/expect_error.h"
#include "tests/resultset/data_set_fixture.h"

namespace nuva::test {
namespace {

using rt::Variant;

// Exercises a DataSet against scripted columns, rows and driver results, checking column values,
// Eof, the number of live statement handles and what the owner was told. A set from open() has
// already done one MoveNext and one CaptureFirstRow, so its first row is current when the test
// takes over. A scripted result must be queued just before the call meant to receive it, since it
// is used once and an earlier call would take it. Tests that count references or watch destruction
// either build the set by hand or clear the fixture's opened list, which would otherwise keep the
// set alive.
constexpr int32_t kDiscardedNumber = static_cast<int32_t>(0x80040028u);

std::string text(const Variant& v) { return v.vt == VT_BSTR ? rt::toUtf8(rt::fromBstr(v.bstrVal)) : "<not text>"; }

// Runs one call that must raise and checks number, text and empty source. A call that raises
// nothing is recorded as a non-fatal failure, so the remaining checks of the test still run; what
// tells them apart in the output. An exception of another type is not caught here.
void expectDiscarded(const std::function<void()>& call, const char* what) {
    try {
        call();
        ADD_FAILURE() << what << " did not raise";
    } catch (const rt::Error& e) {
        // 0x80040028 has its top bit set, so as int32_t it is negative; the constant carries the
        // cast so that both sides are signed.
        EXPECT_EQ(e.number(), kDiscardedNumber) << what;
        EXPECT_EQ(e.description(), u"Object already discarded!!") << what;
        EXPECT_TRUE(e.source().empty()) << what;
    }
}

TEST_F(DataSetTest, AFetchThatWarnsStillDeliversItsRow) {
    rows.columns = {{"ID", SQLInteger}, {"NAME", SQLVarchar}};
    rows.rows = {{std::string("1"), std::string("first")}, {std::string("2"), std::string("second")}};
    // Set before open(), because open() does the first fetch and that one has to warn too.
    // Accepting only SQL_SUCCESS as a row would lose both rows.
    rows.fetchResult = odbc::SQL_SUCCESS_WITH_INFO;
    auto set = open();
    EXPECT_FALSE(set->Eof());
    EXPECT_EQ(text(column(set, 2)->Value()), "first");
    set->MoveNext();
    EXPECT_FALSE(set->Eof());
    EXPECT_EQ(text(column(set, 2)->Value()), "second");
    // open() took row one and the move above row two, so this third fetch is the one that finds
    // nothing.
    set->MoveNext();
    EXPECT_TRUE(set->Eof());
}

// SQL_NO_DATA ends the data silently; a fetch that fails ends it too, and raises the driver's
// diagnostics (read before anything else is asked of the statement). Either way no row is
// current, and the set stays open until CloseStmt.
TEST_F(DataSetTest, AFailedFetchEndsTheDataAndRaisesTheDriversDiagnostics) {
    const struct {
        int16_t result;
        bool raises;
    } cases[] = {{odbc::SQL_ERROR, true}, {odbc::SQL_INVALID_HANDLE, true}, {odbc::SQL_NO_DATA_FOUND, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.result);
        rows.columns = {{"NAME", SQLVarchar}};
        rows.rows = {{std::string("a")}, {std::string("b")}};
        auto set = open();
        fake.script("SQLFetch", {c.result});
        fake.diagnostic({"08S01", "server closed the connection"});
        fake.clearCalls();
        if (c.raises) {
            test::expectError([&] { set->MoveNext(); }, 0x80040032,
                              u"Error Executing SQL Statement\r\nODBC [State::08S01] Error::server closed the connection");
            EXPECT_EQ(fake.calls(), (std::vector<std::string>{"SQLFetch", "SQLError"}));
        } else {
            set->MoveNext();
            EXPECT_EQ(fake.count("SQLError"), 0u);
        }
        EXPECT_TRUE(set->Eof());
        EXPECT_TRUE(column(set, 1)->Value().isEmpty());
        EXPECT_EQ(text(column(set, 1)->FirstRow()), "a");
        // The driver ends the data after its failure: silently from then on.
        set->MoveNext();
        EXPECT_TRUE(set->Eof());
        set->CloseStmt();
        fake.diagnostic({});
        ASSERT_EQ(odbc::SQLAllocStmt(dbc, stmt), odbc::SQL_SUCCESS);
    }
}

TEST_F(DataSetTest, TheOtherMovesOnlyCheckThatTheSetIsOpen) {
    rows.columns = {{"NAME", SQLVarchar}};
    rows.rows = {{std::string("a")}, {std::string("b")}};
    auto set = open();
    // Forget the calls made by open(), so that the list checked below covers just the three moves.
    fake.clearCalls();
    set->MovePrev();
    set->MoveFirst();
    set->MoveLast();
    EXPECT_TRUE(fake.calls().empty());
    // Even MoveLast leaves the position alone: row "a" of two stays current. That these moves
    // refuse a closed set is checked in the closing test below.
    EXPECT_FALSE(set->Eof());
    EXPECT_EQ(text(column(set, 1)->Value()), "a");
}

TEST_F(DataSetTest, ClosingEmptiesTheColumnsLastToFirstAndLeavesTheOpenList) {
    TracingFactory factory;
    rows.columns = {{"A", SQLVarchar}, {"B", SQLVarchar}, {"C", SQLVarchar}};
    rows.rows = {{std::string("1"), std::string("2"), std::string("3")}};
    // No column reference is taken before the close. One held here would keep its column alive,
    // and its name would be missing from the list of destroyed columns.
    auto set = open(factory);
    const size_t before = fake.live("stmt");
    set->CloseStmt();
    EXPECT_EQ(factory.gone, (std::vector<std::string>{"C", "B", "A"}));
    EXPECT_EQ(fake.live("stmt"), before - 1);
    ASSERT_EQ(owner->removed.size(), 1u);
    // The owner recorded the address of the rt::Object base, so the set is converted to that base
    // before the pointers are compared.
    EXPECT_EQ(owner->removed[0], static_cast<rt::Object*>(set.get()));

    // Released: the moves and EOF refuse, Name and Columns still answer.
    expectDiscarded([&] { set->Eof(); }, "EOF");
    expectDiscarded([&] { set->MovePrev(); }, "MovePrev");
    expectDiscarded([&] { set->MoveNext(); }, "MoveNext");
    expectDiscarded([&] { set->MoveLast(); }, "MoveLast");
    expectDiscarded([&] { set->MoveFirst(); }, "MoveFirst");
    set->Name(u"label");
    EXPECT_EQ(set->Name(), u"label");
    EXPECT_EQ(set->Columns()->Count(), 0);

    // A second close raises nothing and releases nothing.
    fake.clearCalls();
    // TearDown closes each set from open() again, so it meets this same case after any test that
    // closed its own set.
    set->CloseStmt();
    EXPECT_EQ(fake.live("stmt"), before - 1);
    EXPECT_EQ(set->Columns()->Count(), 0);
}

TEST_F(DataSetTest, AFailedReleaseKeepsTheSetOpenWithoutColumnsAndALaterCloseRetries) {
    rows.columns = {{"A", SQLVarchar}, {"B", SQLVarchar}};
    rows.rows = {{std::string("1"), std::string("2")}, {std::string("3"), std::string("4")}};
    auto set = open();
    // One error only: the first release fails and the retry further down gets the normal answer.
    fake.script("SQLFreeStmt", {odbc::SQL_ERROR});
    try {
        set->CloseStmt();
        ADD_FAILURE() << "no error";
    } catch (const rt::Error& e) {
        // The same number as for a discarded set; only the description tells a failed release from
        // a closed set.
        EXPECT_EQ(e.number(), kDiscardedNumber);
        EXPECT_EQ(e.description(), u"Error releasing Stmt!!!");
        EXPECT_TRUE(e.source().empty());
    }
    // The columns are given up even though the release fails, and they do not come back.
    EXPECT_EQ(set->Columns()->Count(), 0);
    EXPECT_TRUE(owner->removed.empty()) << "still in the open list, so the connection stays busy";
    EXPECT_EQ(fake.live("stmt"), 1u);

    // Still open: a move fetches but refreshes nothing.
    set->MoveNext();
    // The second row is there to be fetched, so the set is not at its end although no column can
    // show the row.
    EXPECT_FALSE(set->Eof());

    set->CloseStmt();
    EXPECT_EQ(fake.count("SQLFreeStmt"), 2u);
    EXPECT_EQ(fake.live("stmt"), 0u);
    // One entry after two closes: the owner is told when the release succeeds, not when it is
    // tried.
    EXPECT_EQ(owner->removed.size(), 1u);
    expectDiscarded([&] { set->Eof(); }, "EOF");
}

TEST_F(DataSetTest, OnlyAnErrorFromTheReleaseKeepsTheSetOpen) {
    // The driver manager's answer for a handle it does not know counts as a release.
    rows.columns = {{"A", SQLVarchar}};
    rows.rows = {{std::string("1")}};
    auto set = open();
    fake.script("SQLFreeStmt", {odbc::SQL_INVALID_HANDLE});
    set->CloseStmt();
    EXPECT_EQ(owner->removed.size(), 1u);
    expectDiscarded([&] { set->Eof(); }, "EOF");
    // The scripted answer stood in for the real release, so the handle is dropped here by hand.
    odbc::SQLFreeStmt(stmt, odbc::SQL_DROP);
}

TEST_F(DataSetTest, HostEventsRunLastWhenASetCloses) {
    rows.columns = {{"A", SQLVarchar}};
    rows.rows = {{std::string("1")}};
    auto set = open();
    bool ran = false;
    // The event captures locals by reference and is posted before the close. The expectations
    // inside it therefore describe the state at the moment CloseStmt lets the queue run, after the
    // release and the owner's notice.
    rt::currentEventQueue()->post([&] {
        ran = true;
        EXPECT_EQ(owner->removed.size(), 1u) << "the set has left the open list";
        EXPECT_EQ(fake.live("stmt"), 0u);
        expectDiscarded([&] { set->Eof(); }, "EOF inside the event");
    });
    set->CloseStmt();
    // Without this flag an event that never ran would skip the expectations inside it and the test
    // would pass.
    EXPECT_TRUE(ran);
}

TEST_F(DataSetTest, ColumnsAreFoundByPositionOrByNameInAnyCaseAndNamesAreTrimmed) {
    // open() numbers these 1 to 5 and swallows the error of a refused column. "id" and "ID  " both
    // collide with "Id", so numbers 3 and 4 are used up and "last" sits at position 3 with column
    // number 5.
    rows.columns = {{"Id", SQLInteger}, {" Name  ", SQLVarchar}, {"id", SQLVarchar}, {"ID  ", SQLVarchar},
                    {"last", SQLVarchar}};
    rows.rows = {{std::string("7"), std::string("x"), std::string("dup"), std::string("dup"), std::string("z")}};
    auto set = open();
    auto columns = set->Columns();
    ASSERT_EQ(columns->Count(), 3) << "a name that differs only in case or trailing blanks is left out";
    EXPECT_EQ(column(set, 1)->Name(), u"Id");
    EXPECT_EQ(column(set, 2)->Name(), u" Name") << "leading blanks stay";
    EXPECT_EQ(column(set, 3)->Name(), u"last");
    for (const char16_t* key : {u"ID", u"id", u"iD"}) {
        auto byKey = rt::implOf<DataColumn>(columns->Item(Variant(key)).toObject().get());
        ASSERT_TRUE(byKey);
        // "Id" is an integer column, so its value is a Double and is read from dblVal.
        EXPECT_EQ(byKey->Value().dblVal, 7);
    }
    auto name = rt::implOf<DataColumn>(columns->Item(Variant(u" name")).toObject().get());
    ASSERT_TRUE(name);
    EXPECT_EQ(text(name->Value()), "x");
    // The last column keeps its own column number: it reads the fifth value.
    EXPECT_EQ(text(column(set, 3)->Value()), "z");
}

TEST_F(DataSetTest, ADuplicateNameIsRefusedWithTheCollectionsNumberAndTheComponentBits) {
    // Built by hand because open() swallows the errors of AddColumn. No owner is set, and the
    // close at the end works without one.
    auto set = rt::make<DataSet>();
    set->StatementHandle(stmt);
    set->AddColumn(u"Name", 1, SQLVarchar, 10, 0);
    try {
        set->AddColumn(u"NAME   ", 2, SQLVarchar, 10, 0);
        ADD_FAILURE() << "added";
    } catch (const rt::Error& e) {
        // The collection's own error code is kept in the low bits and 0x80040000 is added with OR,
        // while the description is the platform's text for the plain code.
        EXPECT_EQ(e.number(), static_cast<int32_t>(0x80040000u | rt::errors::DuplicateKey));
        EXPECT_EQ(e.description(), rt::platformErrorText(rt::errors::DuplicateKey));
    }
    EXPECT_EQ(set->Columns()->Count(), 1);
    set->CloseStmt();
}

TEST_F(DataSetTest, AWalkStopsAtAnItemThatIsNoColumn) {
    rows.columns = {{"A", SQLVarchar}, {"B", SQLVarchar}};
    rows.rows = {{std::string("1"), std::string("2")}, {std::string("3"), std::string("4")}};
    auto set = open();
    auto columns = set->Columns();
    // Columns now holds A, the number 5, B, which moves B from position 2 to 3.
    columns->Add(Variant(int32_t(5)), std::nullopt, Variant(int32_t(2)));  // before B
    // The unary plus turns both lambdas into plain function pointers of one type, which the braced
    // list needs. The order matters: the move brings "3" into A before it meets the number, and
    // the capture then copies that "3".
    for (auto step : {+[](DataSet& s) { s.MoveNext(); }, +[](DataSet& s) { s.CaptureFirstRow(); }}) {
        try {
            step(*set);
            ADD_FAILURE() << "walked past a number";
        } catch (const rt::Error& e) {
            // Here the number is the bare code, without the 0x80040000 bits that a refused
            // AddColumn carries.
            EXPECT_EQ(e.number(), rt::errors::TypeMismatch);
        }
    }
    EXPECT_EQ(text(column(set, 1)->Value()), "3") << "the column before the item was refreshed";
    // open() had captured the first row already, so a later capture overwrites FirstRow.
    EXPECT_EQ(text(column(set, 1)->FirstRow()), "3");
    EXPECT_EQ(text(column(set, 3)->Value()), "2") << "the column after it was not";
}

// Each move refreshes what Columns holds at that moment, however the client changed it since the
// move before: removed, put back elsewhere, or replaced by a new column in the old one's place.
TEST_F(DataSetTest, EachMoveRefreshesTheColumnsThatColumnsHoldsThen) {
    rows.columns = {{"A", SQLVarchar}, {"B", SQLVarchar}};
    rows.rows = {{std::string("a1"), std::string("b1")},
                 {std::string("a2"), std::string("b2")},
                 {std::string("a3"), std::string("b3")},
                 {std::string("a4"), std::string("b4")}};
    auto set = open();
    auto columns = set->Columns();
    // These references keep both columns readable while they are out of Columns.
    rt::ComPtr<DataColumn> a = column(set, 1);
    rt::ComPtr<DataColumn> b = column(set, 2);

    columns->Remove(Variant(u"B"));
    set->MoveNext();
    EXPECT_EQ(text(a->Value()), "a2");
    EXPECT_EQ(text(b->Value()), "b1") << "out of Columns: not refreshed";

    columns->Add(Variant(static_cast<IUnknown*>(b.get())), u"B", Variant(int32_t(1)));  // before A
    set->MoveNext();
    EXPECT_EQ(text(a->Value()), "a3");
    EXPECT_EQ(text(b->Value()), "b3");

    // The old column goes for good, and a new one that reads column 1 takes its place.
    columns->Remove(Variant(u"B"));
    b.reset();
    rt::ComPtr<DataColumn> replacement = rt::make<DataColumn>();
    replacement->Describe(u"R", 1, SQLVarchar, 10, 0, stmt);
    columns->Add(Variant(static_cast<IUnknown*>(replacement.get())), u"R", Variant(int32_t(1)));
    // The two columns swap sources: R reads column 1 and A now reads column 2. What a column reads
    // follows from the number given to Describe, not from its place in Columns.
    a->Describe(u"A", 2, SQLVarchar, 10, 0, stmt);
    set->MoveNext();
    EXPECT_EQ(text(replacement->Value()), "a4");
    EXPECT_EQ(text(a->Value()), "b4");
    columns->Remove(Variant(u"R"));
}

TEST_F(DataSetTest, AClosedSetFreesItsColumnsStatementAndCycles) {
    rows.columns = {{"A", SQLVarchar}, {"B", SQLVarchar}};
    rows.rows = {{std::string("1"), std::string("2")}};
    const uint32_t baseline = rt::Object::liveObjects();
    {
        auto set = open();
        opened.clear();
        rt::ComPtr<DataColumn> kept = column(set, 2);
        set.reset();
        // The columns hold the set: dropping the client's reference frees nothing. The set, its
        // Columns (whose code is the component's) and its two columns are alive.
        EXPECT_EQ(rt::Object::liveObjects(), baseline + 4);
        EXPECT_EQ(fake.live("stmt"), 1u);
        kept->oParent()->CloseStmt();
        EXPECT_EQ(fake.live("stmt"), 0u);
        // The column the client holds keeps its values and its set (with the emptied Columns).
        EXPECT_EQ(text(kept->Value()), "2");
        EXPECT_EQ(rt::Object::liveObjects(), baseline + 3);
    }
    EXPECT_EQ(rt::Object::liveObjects(), baseline);
}

// An owner that writes into the same list as the traced columns when it goes.
class TracedOwner : public DataSetOwner {
public:
    // Takes the factory's list, so that columns and owner write into one sequence and their order
    // can be compared. The list is not owned and must outlive this object.
    explicit TracedOwner(std::vector<std::string>* gone) : gone_(gone) {}
    ~TracedOwner() override { gone_->push_back("connection"); }
    void RemoveDataSet(rt::Object&) override {}

private:
    std::vector<std::string>* gone_;
};

TEST_F(DataSetTest, ADestroyedSetReleasesItsColumnsBeforeItsConnection) {
    TracingFactory factory;
    rt::ComPtr<DataSet> set = factory.newDataSet();
    set->StatementHandle(stmt);
    // No other reference to the owner is kept, so its entry in the list marks the moment the set
    // lets go of it.
    set->Connection(rt::make<TracedOwner>(&factory.gone));
    set->CloseStmt();
    // Columns is the live collection: a client may put a column in after the close.
    rt::ComPtr<DataColumn> added = factory.newDataColumn();
    // The name is needed because the column's destructor writes it into the list; the zero
    // statement handle is enough, as nothing is fetched.
    added->Describe(u"ADDED", 1, SQLVarchar, 10, 0, 0);
    set->Columns()->Add(Variant(static_cast<IUnknown*>(added.get())), u"ADDED");
    // Leaves the collection with the last reference, so the column goes when the set does.
    added.reset();
    set.reset();
    EXPECT_EQ(factory.gone, (std::vector<std::string>{"ADDED", "connection"}));
}

TEST_F(DataSetTest, ASetDestroyedWhileOpenReleasesItsStatementAndIgnoresAFailure) {
    for (bool releaseFails : {false, true}) {
        {
            // Made directly, not through open(), whose list would keep the set alive beyond this
            // block.
            auto set = rt::make<DataSet>();
            set->StatementHandle(stmt);
            set->Connection(owner);
            if (releaseFails) fake.script("SQLFreeStmt", {odbc::SQL_ERROR});
        }
        // A scripted error means the handle was not released, so it stays live until the explicit
        // drop below. The error must not leave the destructor.
        EXPECT_EQ(fake.live("stmt"), releaseFails ? 1u : 0u);
        EXPECT_TRUE(owner->removed.empty()) << "a set being destroyed is in no open list";
        if (releaseFails) odbc::SQLFreeStmt(stmt, odbc::SQL_DROP);
        ASSERT_EQ(odbc::SQLAllocStmt(dbc, stmt), odbc::SQL_SUCCESS);
    }
}

}  // namespace
}  // namespace nuva::test
