// Data sets that the client lets go without CloseStmt, on the real drivers: the set is closed, the
// connection is free again (and goes, when only the set held it), and the host's events that the
// close lets run find the connection free.
#include <gtest/gtest.h>

#include "autort/error.hpp"
#include "autort/events.hpp"
#include "platform/handle_table.h"
#include "resultset/data_column.h"
#include "resultset/data_set.h"
#include "tests/connection/expect_error.h"
#include "tests/resultset/real_drivers.h"

namespace nuva::test {
namespace {

using rt::String;
using rt::Variant;

// Lets go of the last reference to an open DataSet in different ways, then reads the connection's
// Busy state and the handle table's size to see that the statement was closed. Reference counts
// carry the control: a held column keeps its set, and a set keeps its connection. Closing, or
// waiting for a busy connection, runs the host's event queue, so two tests post a callback that
// acts in the middle of that. Column positions count from 1.
rt::ComPtr<DataColumn> columnAt(const rt::ComPtr<DataSet>& set, int32_t position) {
    return rt::implOf<DataColumn>(set->Columns()->at(position).toObject().get());
}

// Anything but a string gives a marker that matches no expected value, so the comparison fails
// without touching bstrVal.
String text(const Variant& v) { return v.vt == VT_BSTR ? rt::fromBstr(v.bstrVal) : u"<no text>"; }

class ForgottenSets : public RealDriverTest {
protected:
    void SetUp() override {
        // Must come first: the statements below need the connection that the base class sets up.
        RealDriverTest::SetUp();
        exec(u"CREATE TEMPORARY TABLE forgotten_t (id INTEGER, name VARCHAR(20))");
        exec(u"INSERT INTO forgotten_t VALUES (1, 'one')");
        exec(u"INSERT INTO forgotten_t VALUES (2, 'two')");
    }

    // The column order matters to the tests: name is position 1 and id is position 2.
    rt::ComPtr<DataSet> openNames() { return open(u"SELECT name, id FROM forgotten_t ORDER BY id"); }

    // The table is shared by the whole process, so tests compare with a count taken at their
    // start, not with fixed numbers.
    size_t handles() const { return odbc::HandleTable::instance().size(); }
};

TEST_P(ForgottenSets, AForgottenSetReleasesItsStatementAndTheNextOpenWorks) {
    const size_t before = handles();
    for (int i = 0; i < 3; ++i) {
        {
            rt::ComPtr<DataSet> set = openNames();
            EXPECT_EQ(text(columnAt(set, 1)->Value()), u"one");
            EXPECT_TRUE(connection->Busy());
            EXPECT_EQ(handles(), before + 1);
        }
        // A busy connection would make the next open wait for ever.
        ASSERT_FALSE(connection->Busy());
        EXPECT_EQ(handles(), before);
    }
}

TEST_P(ForgottenSets, ASetWithEveryColumnTakenOutOfColumnsIsForgottenToo) {
    rt::ComPtr<DataSet> set = openNames();
    // Removes id by position and then name by its name in another letter case. The set must still
    // close when it has no columns left in the collection.
    set->Columns()->Remove(Variant(int32_t(2)));
    set->Columns()->Remove(Variant(u"NAME"));
    set.reset();
    EXPECT_FALSE(connection->Busy());
}

TEST_P(ForgottenSets, AHeldColumnKeepsItsSetOpenAndTheConnectionBusy) {
    // The set returned by openNames is a temporary that dies with this statement, so from here on
    // the column alone keeps it open.
    rt::ComPtr<DataColumn> name = columnAt(openNames(), 1);
    EXPECT_TRUE(connection->Busy());
    EXPECT_EQ(text(name->Value()), u"one");
    name->oParent()->MoveNext();
    EXPECT_EQ(text(name->Value()), u"two");
    name.reset();
    EXPECT_FALSE(connection->Busy());
}

TEST_P(ForgottenSets, AConnectionThatOnlyAForgottenSetHeldGoesWithIt) {
    const size_t before = handles();
    auto own = rt::make<ODBCConnection>();
    own->ConnectionStr(GetParam().connectionString(dir));
    ASSERT_TRUE(own->DoConnection());
    rt::SafeArray none = rt::SafeArray::ofVariants({});
    rt::ComPtr<DataSet> set = own->OpenDataSet(u"SELECT 1 AS one", none.view());
    own.reset();
    // Three handles: environment, connection and statement.
    EXPECT_EQ(handles(), before + 3) << "the set keeps its statement and its connection";
    EXPECT_FALSE(set->Eof());
    set.reset();
    EXPECT_EQ(handles(), before) << "statement, connection and environment freed";
}

TEST_P(ForgottenSets, HostEventsDuringTheCloseFindTheConnectionFree) {
    rt::ComPtr<DataSet> set = openNames();
    bool ran = false;
    // Starts as true, so an event that does not run cannot pass for a free connection.
    bool busy = true;
    String read;
    rt::currentEventQueue()->post([&] {
        ran = true;
        busy = connection->Busy();
        // Opening on a busy connection would wait inside the event, so the callback leaves and
        // lets the checks below fail.
        if (busy) return;
        rt::ComPtr<DataSet> next = open(u"SELECT name FROM forgotten_t WHERE id = ?", {Variant(int32_t(2))});
        read = text(columnAt(next, 1)->Value());
    });
    set.reset();
    EXPECT_TRUE(ran) << "the close lets the host's events run";
    EXPECT_FALSE(busy);
    EXPECT_EQ(read, u"two");
    EXPECT_FALSE(connection->Busy()) << "the set the event opened and forgot went too";
}

TEST_P(ForgottenSets, AHostEventThatLetsTheSetGoEndsABusyWait) {
    rt::ComPtr<DataSet> set = openNames();
    // A plain pointer, so it does not keep the set alive. It is used again only if the connection
    // is still busy, to close the set and let the wait end.
    DataSet* const address = set.get();
    rt::currentEventQueue()->post([&] {
        set.reset();
        if (!connection->Busy()) return;
        ADD_FAILURE() << "still busy: the set was kept";
        rt::ComPtr<DataSet>(address)->CloseStmt();
    });
    // The close waits, the event frees the connection, and the call is refused all the same.
    expectError([&] { connection->CloseConnection(); }, 0x80040033, u"Connection is busy with another Stmt.");
    EXPECT_FALSE(set);
    EXPECT_FALSE(connection->Busy());
    EXPECT_NE(connection->ConectionID(), 0) << "the refused close did nothing";
}

INSTANTIATE_TEST_SUITE_P(RealDrivers, ForgottenSets, ::testing::Values(kSqlite, kPostgres, kMariadb), driverName);

}  // namespace
}  // namespace nuva::test
