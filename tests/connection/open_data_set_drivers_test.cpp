// OpenDataSet against the real drivers: values that try to leave their literal, the busy rule end
// to end, and what thousands of opened and closed sets leave behind.
#include <string>
#include <vector>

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

// The top bit is set, so an error's number is cast to uint32_t before it is compared with this.
constexpr uint32_t kNoColumns = 0x80040027;

// Only a VT_R8 variant counts as a number. Any other type becomes -12345, which no expected count
// equals, so a wrong type fails the comparison instead of being converted.
double number(const Variant& v) { return v.vt == VT_R8 ? v.dblVal : -12345; }

// Columns are numbered from 1, so at(1) is the leftmost one in the SELECT list.
rt::ComPtr<DataColumn> first(const rt::ComPtr<DataSet>& set) {
    return rt::implOf<DataColumn>(set->Columns()->at(1).toObject().get());
}

class OpenOnRealDrivers : public RealDriverTest {
protected:
    // Runs a statement that returns no columns through OpenDataSet: it does its work, then fails.
    void change(const String& sql, const std::vector<Variant>& values) {
        // The error is the expected outcome, so callers confirm the statement's effect with a
        // later query. The connection must not stay busy after it, or the next open would be held
        // up.
        try {
            open(sql, values);
            ADD_FAILURE() << "a statement without columns gave a data set";
        } catch (const rt::Error& e) {
            EXPECT_EQ(uint32_t(e.number()), kNoColumns) << rt::toUtf8(e.description());
        }
        EXPECT_FALSE(connection->Busy());
    }

    // The first column of the only row a query returns.
    Variant single(const String& sql, const std::vector<Variant>& values) {
        // The value is read before the set closes, and closing frees the connection for the next
        // open. An empty result gives the text "<no row>", which number() turns into -12345.
        auto set = open(sql, values);
        Variant v = set->Eof() ? Variant(u"<no row>") : first(set)->Value();
        set->CloseStmt();
        return v;
    }
};

TEST_P(OpenOnRealDrivers, ValuesAreStoredAndReadBackVerbatimAndNeverChangeTheQuery) {
    const String hostile[] = {
        u"x' OR '1'='1",
        u"\\' OR 1=1 -- ",
        u"a\\",
        u"\\",
        u"\\\\'",
        u"\\'?",
        u"'; DROP TABLE hostile_t; --",
        u"it''s",
        u"a?b?c",
        u"Gr\u00FC\u00DFe \u6771\u4EAC \u2713 \U0001D11E",
        u"\"double\" `back`",
        u"%_*",
        u"/* not a comment */ -- nor this",
        u"$1 $$ :name @v",
        u"tab\tnew\nline",
    };
    exec(u"CREATE TEMPORARY TABLE hostile_t (id INTEGER, v VARCHAR(200))");
    // A value that broke out of its literal, such as x' OR '1'='1, would match this row too and
    // make a count 2 instead of 1.
    exec(u"INSERT INTO hostile_t VALUES (1, 'seed')");
    int32_t id = 100;
    for (const String& value : hostile) {
        SCOPED_TRACE(rt::toUtf8(value));
        ++id;
        change(u"INSERT INTO hostile_t (id, v) VALUES (?, ?)", {Variant(id), Variant(value)});
        const Variant back = single(u"SELECT v FROM hostile_t WHERE id = ?", {Variant(id)});
        EXPECT_EQ(back.vt, VT_BSTR);
        // The type is tested before bstrVal is read, because the variant may hold something other
        // than text.
        EXPECT_TRUE(back.vt == VT_BSTR && rt::fromBstr(back.bstrVal) == value)
            << "read back as " << (back.vt == VT_BSTR ? rt::toUtf8(rt::fromBstr(back.bstrVal)) : "no text");
        EXPECT_EQ(number(single(u"SELECT COUNT(*) AS n FROM hostile_t WHERE v = ?", {Variant(value)})), 1);
        // With a?b?c as the first value, the question marks it brings in must not be taken as the
        // place of the id.
        EXPECT_EQ(number(single(u"SELECT COUNT(*) AS n FROM hostile_t WHERE v = ? AND id = ?",
                                {Variant(value), Variant(id)})), 1);
    }
    // The seed row plus one row for each of the 15 values makes 16, so nothing was dropped,
    // deleted or inserted twice.
    EXPECT_EQ(number(single(u"SELECT COUNT(*) AS n FROM hostile_t", {})), 1 + std::size(hostile));
    EXPECT_EQ(number(single(u"SELECT COUNT(*) AS n FROM hostile_t WHERE v = ?", {Variant(u"seed")})), 1);
}

TEST_P(OpenOnRealDrivers, ABusyConnectionWaitsUntilAHostEventClosesTheSetAndThenRunsNothing) {
    exec(u"CREATE TEMPORARY TABLE busy_t (id INTEGER)");
    exec(u"INSERT INTO busy_t VALUES (1)");
    auto open1 = open(u"SELECT id FROM busy_t");
    EXPECT_TRUE(connection->Busy());
    bool closedByHost = false;
    // Posting only queues the close. It runs while the second open waits and handles events, which
    // closedByHost confirms afterwards.
    rt::currentEventQueue()->post([&] {
        open1->CloseStmt();
        closedByHost = true;
    });
    // The open fails even though the set is closed during its wait, so the row count below stays
    // at 1.
    expectError([&] { open(u"INSERT INTO busy_t VALUES (2)"); }, 0x80040033, u"Connection is busy with another Stmt.");
    EXPECT_TRUE(closedByHost);
    EXPECT_FALSE(connection->Busy());
    EXPECT_EQ(number(single(u"SELECT COUNT(*) AS n FROM busy_t", {})), 1) << "the refused query never ran";
}

// ExecDirect is not held to the busy rule: it runs beside the open set, which keeps its row and
// keeps the connection busy. The set must be closed before the final count, since that goes
// through OpenDataSet.
TEST_P(OpenOnRealDrivers, ExecDirectRunsWhileASetIsOpen) {
    exec(u"CREATE TEMPORARY TABLE side_t (id INTEGER)");
    exec(u"INSERT INTO side_t VALUES (1)");
    auto set = open(u"SELECT id FROM side_t");
    String sql = u"INSERT INTO side_t VALUES (2)";
    EXPECT_TRUE(connection->ExecDirect(sql));
    EXPECT_TRUE(connection->Busy());
    EXPECT_EQ(number(first(set)->Value()), 1);
    set->CloseStmt();
    EXPECT_EQ(number(single(u"SELECT COUNT(*) AS n FROM side_t", {})), 2);
}

// MariaDB with NO_BACKSLASH_ESCAPES set when the session starts: backslashes are plain characters
// there, and doubling them would store more than the client gave.
RealDriver mariadbWithoutBackslashEscapes() {
    // This is a copy, so kMariadb keeps its own name and connection string for its own run.
    RealDriver d = kMariadb;
    d.name = "MariaDBWithoutBackslashEscapes";
    // The braces keep the statement, with its own equals sign and quotes, together as one
    // connection string value.
    d.connectionString = [](const TempDir& dir) {
        return mariadbConnection(dir) + u";INITSTMT={SET SESSION sql_mode='NO_BACKSLASH_ESCAPES'}";
    };
    return d;
}

INSTANTIATE_TEST_SUITE_P(RealDrivers, OpenOnRealDrivers,
                         ::testing::Values(kSqlite, kPostgres, kMariadb, mariadbWithoutBackslashEscapes()),
                         driverName);

TEST(OpenDataSetLifetime, TenThousandSetsOpenedAndClosedLeaveNoHandleOrObject) {
    const size_t handlesBefore = odbc::HandleTable::instance().size();
    TempDir dir;
    auto connection = rt::make<ODBCConnection>();
    connection->ConnectionStr(sqliteConnection(dir));
    ASSERT_TRUE(connection->DoConnection());
    String sql = u"CREATE TABLE t (id INTEGER, name VARCHAR(20))";
    connection->ExecDirect(sql);
    sql = u"INSERT INTO t VALUES (1, 'one'), (2, 'two'), (3, 'three')";
    connection->ExecDirect(sql);
    // Taken after connecting, so the connection object is already part of this baseline, while the
    // handle baseline above predates it.
    const uint32_t objectsBefore = rt::Object::liveObjects();

    const String names[] = {u"one", u"two", u"three"};
    for (int32_t i = 0; i < 10000; ++i) {
        // The ids cycle through 1, 2, 3: i = 4 asks for id 2 and expects names[1], "two".
        rt::SafeArray params = rt::SafeArray::ofVariants({Variant(i % 3 + 1)});
        auto set = connection->OpenDataSet(u"SELECT name, id FROM t WHERE id = ?", params.view());
        ASSERT_EQ(first(set)->Value().toString(), names[i % 3]);
        set->CloseStmt();
    }

    EXPECT_EQ(odbc::HandleTable::instance().size(), handlesBefore + 2) << "the environment and connection only";
    EXPECT_EQ(rt::Object::liveObjects(), objectsBefore);
    // Release returns the count that remains, so this pair reads it without changing it; 1 is the
    // local pointer alone.
    connection->AddRef();
    EXPECT_EQ(connection->Release(), 1u) << "no set holds the connection any more";
    EXPECT_TRUE(connection->CloseConnection());
    EXPECT_EQ(odbc::HandleTable::instance().size(), handlesBefore);
}

}  // namespace
}  // namespace nuva::test
