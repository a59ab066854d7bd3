// OpenDataSet's placeholder fill, its failures and the query runner's steps, through the scripted
// driver manager: the text that reaches the driver, and results no real driver gives on demand.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "autort/error.hpp"
#include "autort/events.hpp"
#include "autort/safearray.hpp"
#include "connection/odbc_connection.h"
#include "resultset/sql_data_types.h"
#include "tests/connection/expect_error.h"
#include "tests/resultset/data_set_fixture.h"
#include "tests/resultset/scripted_rows.h"
#include "tests/support/scripted_odbc.h"

namespace nuva {
namespace {

using rt::SafeArray;
using rt::String;
using rt::Variant;

// Expected when a statement ran but describes no result columns, which is how an INSERT would end
// here; kBusy is expected while another set still holds the connection.
constexpr uint32_t kNoColumns = 0x80040027;
constexpr uint32_t kBusy = 0x80040033;

// Each test starts with one connected connection and a result of one integer column, N, with one
// row, "1"; tests replace rows.columns and rows.rows before they open a set. Members are destroyed
// in reverse order, so the connection goes before the scripted rows and the fake driver that it
// works on. Keep fake first, because rows is built from it.
class OpenDataSetTest : public ::testing::Test {
protected:
    void SetUp() override {
        rows.columns = {{"N", SQLInteger}};
        rows.rows = {{std::string("1")}};
        ASSERT_TRUE(connection->DoConnection());
        // Drops the calls that connecting made, so that the counts in a test cover only what the
        // test itself causes.
        fake.clearCalls();
    }

    // Opens and closes a set; returns the text the driver received.
    std::string run(const String& sql, const std::vector<Variant>& values, int32_t lbound = 0) {
        // The array owns the values and the call gets only a view of it, so it has to live until
        // OpenDataSet returns.
        SafeArray params = SafeArray::ofVariants(values, lbound);
        // Without this, a call that executed nothing would return the text of the previous run and
        // could pass by accident.
        fake.lastExecText.clear();
        // Closing at once frees the connection; a set left open would make the next run fail with
        // kBusy.
        connection->OpenDataSet(sql, params.view())->CloseStmt();
        return fake.lastExecText;
    }

    // Expects a refusal that comes before execution and leaves nothing behind: no live statement
    // handle and a connection that isn't busy, so the next case in a loop can use the same
    // connection.
    void expectRefused(const String& sql, rt::SafeArrayRef params, uint32_t number, const String& description) {
        fake.clearCalls();
        test::expectError([&] { connection->OpenDataSet(sql, params); }, number, description);
        EXPECT_EQ(fake.count("SQLExecDirect"), 0u) << "nothing executed";
        EXPECT_EQ(fake.live("stmt"), 0u);
        EXPECT_FALSE(connection->Busy());
    }

    test::ScriptedOdbc fake;
    test::ScriptedRows rows{fake};
    rt::ComPtr<ODBCConnection> connection = rt::make<ODBCConnection>();
};

String platformText(int32_t number) { return rt::platformErrorText(number); }

// Values are taken in order, wherever the question mark stands. Surplus values are ignored and
// surplus placeholders stay as they are. In code, text gets quotes unless it spells a number
// (u"1e3" is sent as 1000); inside a literal only its own quotes are doubled; in a line comment a
// line feed becomes a blank, since it would otherwise end the comment.
TEST_F(OpenDataSetTest, FillsEachPlaceholderWithTheNextValue) {
    const struct {
        const char* what;
        String sql;
        std::vector<Variant> values;
        std::string sent;
    } cases[] = {
        {"no placeholder, no values", u"SELECT 1", {}, "SELECT 1"},
        {"no placeholder, values", u"SELECT 1", {Variant(int32_t(5)), Variant(u"x")}, "SELECT 1"},
        {"one value", u"SELECT * FROM t WHERE id = ?", {Variant(int32_t(42))}, "SELECT * FROM t WHERE id = 42"},
        {"two placeholders, one value", u"SELECT ?, ?", {Variant(2.5)}, "SELECT 2.5, ?"},
        {"three values, one placeholder", u"SELECT ?", {Variant(int32_t(1)), Variant(int32_t(2)), Variant(int32_t(3))},
         "SELECT 1"},
        {"inside a quoted literal", u"SELECT '?'", {Variant(u"x")}, "SELECT 'x'"},
        {"inside a literal and a comment", u"SELECT 'a?b' -- ?\n, ?",
         {Variant(u"it's"), Variant(u"x\ny"), Variant(2.5)}, "SELECT 'ait''sb' -- x y\n, 2.5"},
        {"a value holding a placeholder", u"SELECT ?, ?", {Variant(u"a?b"), Variant(int32_t(5))}, "SELECT 'a?b', 5"},
        {"a value holding a quote", u"SELECT ?", {Variant(u"O'Brien")}, "SELECT 'O''Brien'"},
        {"numbers in text", u"?,?,?", {Variant(u" 7 "), Variant(u"1e3"), Variant(u"-0.50")}, "7,1000,-0.5"},
        {"empty and null", u"?,?", {Variant(), Variant::null()}, "0,''"},
        {"adjacent placeholders", u"??", {Variant(u"?"), Variant(u"?")}, "'?''?'"},
        {"multi-byte text", u"SELECT ?", {Variant(u"Gr\u00FC\u00DFe")}, "SELECT 'Gr\xC3\xBC\xC3\x9F" "e'"},
    };
    // The search goes on after the inserted text, not inside it. With a?b and 5 for "SELECT ?, ?",
    // the first fill gives 'a?b', and 5 then goes to the second original placeholder instead of
    // the mark within the value.
    for (const auto& c : cases) {
        EXPECT_EQ(run(c.sql, c.values), c.sent) << c.what;
    }
    // Filling starts at the array's own lower bound: the two values sit at indices 1 and 2 here,
    // and at -5 and -4 in the next call.
    EXPECT_EQ(run(u"? ?", {Variant(int32_t(1)), Variant(int32_t(2))}, 1), "1 2") << "any lower bound";
    EXPECT_EQ(run(u"? ?", {Variant(int32_t(1)), Variant(int32_t(2))}, -5), "1 2");
}

TEST_F(OpenDataSetTest, LeavesTheClientsTextAlone) {
    const String sql = u"SELECT ?";
    SafeArray params = SafeArray::ofVariants({Variant(u"x")});
    // The filled text goes to the driver, while the caller's string must still hold its question
    // mark, so that it can be used again with other values.
    connection->OpenDataSet(sql, params.view())->CloseStmt();
    EXPECT_EQ(sql, u"SELECT ?");
}

// Array bounds, the running index and text positions all have to fit a signed 16-bit number, at
// most 32,767. The bounds are checked even when the text has no placeholder, as the cases with
// "SELECT 1" show.
TEST_F(OpenDataSetTest, RefusesWhatCannotBeFilled) {
    SafeArray none = SafeArray::ofVariants({});
    SafeArray one = SafeArray::ofVariants({Variant(int32_t(1))});
    // The explicit length of 3 keeps the NUL and the b; built from the bare literal, the string
    // would end at the NUL and the value would be a harmless "a".
    SafeArray nul = SafeArray::ofVariants({Variant(String(u"a\0b", 3))});
    // This is the error code that COM automation passes for an omitted optional argument; it
    // counts as a type mismatch, error 13, and not as an empty value.
    SafeArray missing = SafeArray::ofVariants({Variant::error(static_cast<SCODE>(0x80020004))});
    // The arguments are the element type, the lower bound and the element count, so this array has
    // the single index 40,000, while wide below runs from 0 to 39,999.
    SafeArray farBound(VT_VARIANT, 40000, 1);
    // Both bounds are 32,767 and therefore valid. The first placeholder takes the only value, and
    // stepping on to index 32,768 for the second one overflows.
    SafeArray lastIndex(VT_VARIANT, 32767, 1);
    SafeArray wide(VT_VARIANT, 0, 40000);
    // Positions count from 1: 32,765 blanks put the question mark at 32,766, the last position
    // that can still be filled.
    const String at32766 = String(32765, u' ') + u"?";
    const String at32767 = String(32766, u' ') + u"?";
    const String at40000 = String(39999, u' ') + u"?";
    const struct {
        const char* what;
        String sql;
        rt::SafeArrayRef params;
        uint32_t number;
    } cases[] = {
        {"a placeholder and no values", u"SELECT ?", none.view(), 0x80040009},
        {"no array at all, even without a placeholder", u"SELECT 1", rt::SafeArrayRef(), 0x80040009},
        {"a NUL in a text value", u"SELECT ?", nul.view(), 0x80040005},
        {"a missing argument", u"SELECT ?", missing.view(), 0x8004000D},
        {"a lower bound beyond 16 bits", u"SELECT 1", farBound.view(), 0x80040006},
        {"an upper bound beyond 16 bits", u"SELECT 1", wide.view(), 0x80040006},
        {"the index passing 32,767", u"? ?", lastIndex.view(), 0x80040006},
        {"a placeholder at position 32,767", at32767, one.view(), 0x80040006},
        {"a placeholder beyond 32,767", at40000, one.view(), 0x80040006},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The low 16 bits carry the runtime's own error number, which selects the expected
        // description: 0x80040006 gives 6, the overflow error.
        const int32_t platform = int32_t(c.number & 0xFFFF);
        expectRefused(c.sql, c.params, c.number, platformText(platform));
    }
    // The search position after an insertion may reach 32,767 but not pass it.
    EXPECT_EQ(run(at32766, {Variant(int32_t(1))}).size(), 32766u);
    // One value, but two digits long: after it the search would go on at 32,766 + 2 = 32,768, one
    // too far. The single digit above ends at 32,767 and passes.
    SafeArray two = SafeArray::ofVariants({Variant(int32_t(12))});
    expectRefused(at32766, two.view(), 0x80040006, platformText(rt::errors::Overflow));
    // A long text without placeholders runs as it is.
    EXPECT_EQ(run(at40000.substr(0, 39999), {}).size(), 39999u);
}

// Each case breaks a later step of opening: allocating, executing, fetching the first row, reading
// its values, describing columns. OpenDataSet does all of these itself, so even a bad first row is
// reported by the call that opens the set, and the statement is freed before the error reaches the
// caller.
TEST_F(OpenDataSetTest, FailuresOfTheQueryRunnerLeaveNoSetAndNoStatement) {
    const struct {
        const char* what;
        std::function<void()> arrange;
        uint32_t number;
        String description;
    } cases[] = {
        {"statement not allocated", [&] { fake.script("SQLAllocStmt", {-1}); }, 0x80040025,
         u"Could not allocate memory for a statement handle!"},
        {"execution fails", [&] {
             // A scripted -1 is ODBC's SQL_ERROR. The diagnostic record set with it supplies the
             // state and message that end up in the description.
             fake.script("SQLExecDirect", {-1});
             fake.diagnostic({"42000", "syntax"});
         },
         0x80040032, u"Error Executing SQL Statement\r\nODBC [State::42000] Error::syntax"},
        {"the first fetch fails", [&] {
             fake.script("SQLFetch", {-1});
             fake.diagnostic({"HY000", "row 1 refused"});
         },
         0x80040032, u"Error Executing SQL Statement\r\nODBC [State::HY000] Error::row 1 refused"},
        {"a value of the first row is refused", [&] {
             fake.script("SQLGetData", {-1});
             fake.diagnostic({"22003", "out of range"});
         },
         0x80040032, u"Error Executing SQL Statement\r\nODBC [State::22003] Error::out of range"},
        {"no columns", [&] { rows.columns.clear(); }, kNoColumns, u"No Columns Returned!!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.arrange();
        SafeArray none = SafeArray::ofVariants({});
        test::expectError([&] { connection->OpenDataSet(u"SELECT 1", none.view()); }, c.number, c.description);
        EXPECT_EQ(fake.live("stmt"), 0u);
        EXPECT_FALSE(connection->Busy());
        // Puts back what a case may have changed, the cleared columns and the diagnostic record,
        // so that the cases don't depend on their order.
        rows.columns = {{"N", SQLInteger}};
        fake.diagnostic({});
    }

    // This connection was never opened, and it has to be refused without a single call to the
    // driver. It is made before the calls are cleared, so only OpenDataSet is measured.
    auto idle = rt::make<ODBCConnection>();
    SafeArray none = SafeArray::ofVariants({});
    fake.clearCalls();
    test::expectError([&] { idle->OpenDataSet(u"SELECT 1", none.view()); }, 0x80040024, u"Connection not established!");
    EXPECT_TRUE(fake.calls().empty());
}

TEST_F(OpenDataSetTest, TheSetStandsOnItsFirstRowAndMakesTheConnectionBusy) {
    rows.columns = {{"ID", SQLInteger}, {"Name  ", SQLVarchar}};
    rows.rows = {{std::string("1"), std::string("one")}, {std::string("2"), std::string("two")}};
    SafeArray none = SafeArray::ofVariants({});
    auto set = connection->OpenDataSet(u"SELECT id, name FROM t", none.view());
    EXPECT_TRUE(connection->Busy());
    EXPECT_FALSE(set->Eof());
    EXPECT_TRUE(set->Name().empty());
    // The lookup by "name" finds the column called "Name", so case doesn't matter.
    auto name = rt::implOf<DataColumn>(set->Columns()->Item(Variant(u"name")).toObject().get());
    ASSERT_TRUE(name);
    EXPECT_EQ(name->Name(), u"Name") << "padded to 255 by the runner, trimmed by AddColumn";
    EXPECT_EQ(name->Value().toString(), u"one");
    EXPECT_EQ(name->FirstRow().toString(), u"one");
    // The cast turns the connection into the same base type that the set returns, so that the
    // comparison is between like pointers.
    EXPECT_EQ(set->Connection().get(), static_cast<DataSetOwner*>(connection.get()));
    set->CloseStmt();
    EXPECT_FALSE(connection->Busy());
}

// Column names collide without regard to case, and a column that can't be added is skipped while
// the rest go on. Of four columns only A and C remain: the second repeats A after its failed
// description, and the third is "a".
TEST_F(OpenDataSetTest, ErrorsWhileTheSetIsBuiltAreIgnored) {
    rows.columns = {{"A", SQLVarchar}, {"B", SQLVarchar}, {"a", SQLVarchar}, {"C", SQLVarchar}};
    rows.rows = {{std::string("1"), std::string("2"), std::string("3"), std::string("4")}};
    // The second description fails and writes nothing: the first one's values stay, so it
    // collides with A as well.
    fake.script("SQLDescribeCol", {0, -1});
    SafeArray none = SafeArray::ofVariants({});
    auto set = connection->OpenDataSet(u"SELECT a, b, a, c FROM t", none.view());
    ASSERT_EQ(set->Columns()->Count(), 2);
    EXPECT_EQ(test::column(set, 1)->Name(), u"A");
    EXPECT_EQ(test::column(set, 2)->Name(), u"C");
    // C is the second column of the set but the fourth of the result. It must read "4", so a
    // skipped column may not shift the values of those after it.
    EXPECT_EQ(test::column(set, 2)->FirstRow().toString(), u"4");
    EXPECT_FALSE(set->Eof());
    EXPECT_TRUE(connection->Busy());
    set->CloseStmt();
}

// The close empties the columns even though freeing the handle fails, but the connection stays
// busy because the statement still exists. The script holds one failure, so the second close tries
// the free again and succeeds.
TEST_F(OpenDataSetTest, AFailedReleaseLeavesTheConnectionBusyUntilALaterCloseSucceeds) {
    SafeArray none = SafeArray::ofVariants({});
    auto set = connection->OpenDataSet(u"SELECT n FROM t", none.view());
    fake.script("SQLFreeStmt", {-1});
    test::expectError([&] { set->CloseStmt(); }, 0x80040028, u"Error releasing Stmt!!!");
    EXPECT_EQ(set->Columns()->Count(), 0);
    EXPECT_TRUE(connection->Busy());
    EXPECT_EQ(fake.live("stmt"), 1u);
    set->CloseStmt();
    EXPECT_FALSE(connection->Busy());
    EXPECT_EQ(fake.live("stmt"), 0u);
}

// The set is built with a turn for host events after each column, three in all, and the connection
// counts as busy only once the set is complete. An event handler therefore can't rely on Busy to
// notice that an open is in progress.
TEST_F(OpenDataSetTest, HostEventsRunAfterEachColumnAndDoNotFindTheConnectionBusy) {
    rows.columns = {{"A", SQLVarchar}, {"B", SQLVarchar}, {"C", SQLVarchar}};
    rows.rows = {{std::string("1"), std::string("2"), std::string("3")}};
    int turns = 0;
    bool stop = false;
    std::function<void()> watch = [&] {
        if (stop) return;
        ++turns;
        EXPECT_FALSE(connection->Busy());
        // Posting itself again keeps one event waiting, so the count shows how many times the open
        // let events run.
        rt::currentEventQueue()->post(watch);
    };
    rt::currentEventQueue()->post(watch);
    SafeArray none = SafeArray::ofVariants({});
    auto set = connection->OpenDataSet(u"SELECT a, b, c FROM t", none.view());
    EXPECT_EQ(turns, 3);
    // Ends the chain: a turn that is still queued returns without counting or posting again.
    stop = true;
    set->CloseStmt();
}

// The refusal stands even though the connection has become free during the wait, so a caller has
// to call again to get its set.
TEST_F(OpenDataSetTest, ABusyConnectionWaitsUntilAHostEventClosesTheSetAndThenRefuses) {
    SafeArray none = SafeArray::ofVariants({});
    auto open = connection->OpenDataSet(u"SELECT 1", none.view());
    bool closed = false;
    // Queued before the second open, this runs only when that call lets host events run; closed
    // proves that it did.
    rt::currentEventQueue()->post([&] {
        open->CloseStmt();
        closed = true;
    });
    fake.clearCalls();
    test::expectError([&] { connection->OpenDataSet(u"SELECT 2", none.view()); }, kBusy,
                      u"Connection is busy with another Stmt.");
    EXPECT_TRUE(closed);
    EXPECT_EQ(fake.count("SQLExecDirect"), 0u);
    EXPECT_EQ(fake.count("SQLAllocStmt"), 0u);
    EXPECT_FALSE(connection->Busy());
}

TEST_F(OpenDataSetTest, SetsAndColumnsAreMadeByTheConnectionsFactory) {
    test::TracingFactory factory;
    connection->ResultSetClasses(factory);
    rows.columns = {{"A", SQLVarchar}, {"B", SQLVarchar}};
    rows.rows = {{std::string("1"), std::string("2")}};
    SafeArray none = SafeArray::ofVariants({});
    connection->OpenDataSet(u"SELECT a, b FROM t", none.view())->CloseStmt();
    // Closing the set lets go of its columns, the last one first.
    EXPECT_EQ(factory.gone, (std::vector<std::string>{"B", "A"}));
}

TEST_F(OpenDataSetTest, TheDataSourceIsAskedAboutLiteralsOnceAfterConnecting) {
    // The scripted driver manager names no DBMS: not one whose literals take backslash escapes,
    // so no statement is run for the question.
    auto fresh = rt::make<ODBCConnection>();
    fake.clearCalls();
    ASSERT_TRUE(fresh->DoConnection());
    EXPECT_EQ(fake.count("SQLGetInfo"), 1u);
    EXPECT_EQ(fake.count("SQLExecDirect"), 0u);
    SafeArray value = SafeArray::ofVariants({Variant(u"a\\b")});
    // Each value holds a backslash, yet the driver isn't asked for its name again: the answer from
    // connecting is kept.
    for (int i = 0; i < 3; ++i) fresh->OpenDataSet(u"SELECT ?", value.view())->CloseStmt();
    EXPECT_EQ(fake.count("SQLGetInfo"), 1u);
    EXPECT_EQ(fake.lastExecText, "SELECT 'a\\b'");

    // An adopted handle is asked at its first use.
    auto borrower = rt::make<ODBCConnection>();
    borrower->DoConnection(fresh->ConectionID());
    // Cleared after the handle is adopted, so the one SQLGetInfo counted below belongs to the
    // first fill.
    fake.clearCalls();
    borrower->OpenDataSet(u"SELECT ?", value.view())->CloseStmt();
    EXPECT_EQ(fake.count("SQLGetInfo"), 1u);
}

// The questions about the session are statements of the connection like any other: they take its
// time-out of the moment, so that a stalled server cannot hold a fill for ever.
TEST_F(OpenDataSetTest, TheSessionIsAskedWithTheConnectionsTimeOut) {
    // With this name, a backslash may or may not be an escape depending on a session setting, so
    // connecting also runs a SHOW statement to find out.
    fake.dbmsName = "PostgreSQL";
    auto fresh = rt::make<ODBCConnection>();
    fresh->TimeOut(7);
    fake.clearCalls();
    ASSERT_TRUE(fresh->DoConnection());
    EXPECT_EQ(fake.count("SQLExecDirect"), 1u);
    EXPECT_EQ(fake.lastExecText, "SHOW standard_conforming_strings");
    EXPECT_EQ(fake.count("SQLSetStmtOption"), 1u);
    EXPECT_EQ(fake.lastTimeout, 7u);

    // A fill that meets a backslash asks again, then runs the query.
    fresh->TimeOut(9);
    // Reset so that the 9 expected below must come from this fill; it differs from the earlier 7
    // to show that the time-out is read when each statement runs.
    fake.lastTimeout = 0;
    fake.clearCalls();
    SafeArray value = SafeArray::ofVariants({Variant(u"a\\b")});
    fresh->OpenDataSet(u"SELECT ?", value.view())->CloseStmt();
    EXPECT_EQ(fake.count("SQLExecDirect"), 2u);
    EXPECT_EQ(fake.count("SQLSetStmtOption"), 2u) << "the question and the query";
    EXPECT_EQ(fake.lastTimeout, 9u);
    EXPECT_EQ(fake.live("stmt"), 0u);
}

}  // namespace
}  // namespace nuva
