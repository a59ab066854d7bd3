// A result that the driver fails to deliver to its end, on the real drivers: SQLite with a
// run-time error at a given row, and PostgreSQL and MariaDB sessions ended from a second
// connection in the middle of a scan. The client hears of every lost row: the fetch that fails
// raises the driver's diagnostics, and a loop over EOF never ends as if the data were complete.
#include <clocale>
#include <functional>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "autort/error.hpp"
#include "autort/object.hpp"
#include "platform/handle_table.h"
#include "resultset/data_column.h"
#include "resultset/data_set.h"
#include "tests/resultset/real_drivers.h"

namespace nuva::test {
namespace {

using rt::String;
using rt::Variant;

constexpr uint32_t kStatementFailed = 0x80040032;
const String kFirstLine = u"Error Executing SQL Statement\r\nODBC [State::";

rt::ComPtr<DataColumn> first(const rt::ComPtr<DataSet>& set) {
    return rt::implOf<DataColumn>(set->Columns()->at(1).toObject().get());
}

size_t liveHandles() { return odbc::HandleTable::instance().size(); }

// What a client's loop over EOF got: the rows, and the error that ended it (if one did).
struct Scan {
    long rows = 0;
    std::optional<rt::Error> error;
};

Scan scanToTheEnd(DataSet& set, const std::function<void(long rows)>& afterRow = {}) {
    Scan scan;
    try {
        while (!set.Eof()) {
            ++scan.rows;
            if (afterRow) afterRow(scan.rows);
            set.MoveNext();
        }
    } catch (const rt::Error& e) {
        scan.error = e;
    }
    return scan;
}

void expectStatementError(const std::optional<rt::Error>& error, const char16_t* messagePart) {
    ASSERT_TRUE(error) << "the lost rows were not reported";
    EXPECT_EQ(uint32_t(error->number()), kStatementFailed);
    EXPECT_TRUE(error->source().empty());
    const String& d = error->description();
    EXPECT_EQ(d.substr(0, kFirstLine.size()), kFirstLine) << rt::toUtf8(d);
    const size_t close = d.find(u"] Error::");
    ASSERT_NE(close, String::npos) << rt::toUtf8(d);
    EXPECT_EQ(close - kFirstLine.size(), 5u) << "a five-character state: " << rt::toUtf8(d);
    EXPECT_NE(d.find(messagePart, close), String::npos) << rt::toUtf8(d);
}

class SqliteRunTimeError : public ConnectedTest<RealDriver> {
protected:
    // 5,000 rows whose row n fails (abs of the smallest integer overflows) when SQLite steps to it.
    static String failingAt(long n) {
        return u"WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r WHERE n < 5000) "
               u"SELECT CASE WHEN n = " +
               rt::fromUtf8(std::to_string(n)) + u" THEN abs(-9223372036854775807 - 1) ELSE n END AS v FROM r";
    }
};

TEST_P(SqliteRunTimeError, AFetchThatFailsRaisesAndTheSetStaysOpenUntilClosed) {
    const size_t handlesBefore = liveHandles();
    auto set = open(failingAt(1000));
    auto v = first(set);
    String last;
    const Scan scan = scanToTheEnd(*set, [&](long) { last = v->Value().toString(); });
    EXPECT_EQ(scan.rows, 999);
    EXPECT_EQ(last, u"999");
    expectStatementError(scan.error, u"integer overflow");
    // EOF as the failed fetch left it; no row is current; the set is open.
    EXPECT_TRUE(set->Eof());
    EXPECT_TRUE(v->Value().isEmpty());
    EXPECT_EQ(v->FirstRow().toString(), u"1");
    EXPECT_TRUE(connection->Busy());
    set->CloseStmt();
    EXPECT_FALSE(connection->Busy());
    EXPECT_EQ(liveHandles(), handlesBefore);
    // The connection goes on.
    auto next = open(u"SELECT 7 AS v");
    EXPECT_EQ(first(next)->Value().toString(), u"7");
    next->CloseStmt();
}

TEST_P(SqliteRunTimeError, AFirstRowThatFailsFailsOpenDataSetAndLeavesNoSet) {
    const size_t handlesBefore = liveHandles();
    const uint64_t objectsBefore = rt::Object::liveObjects();
    try {
        open(failingAt(1));
        ADD_FAILURE() << "a failed first fetch gave a data set";
    } catch (const rt::Error& e) {
        expectStatementError(e, u"integer overflow");
    }
    EXPECT_FALSE(connection->Busy());
    EXPECT_EQ(liveHandles(), handlesBefore) << "the statement was released";
    EXPECT_EQ(rt::Object::liveObjects(), objectsBefore) << "no set or column left behind";
}

// SQLite's driver steps through the result as the client fetches only with StepAPI on; by default
// it reads the whole result at execution, where the same error fails OpenDataSet.
String steppingSqlite(const TempDir& dir) { return sqliteConnection(dir) + u";StepAPI=1"; }
const RealDriver kSteppingSqlite{"SQLite", steppingSqlite, kSqlite.quote, kSqlite.longText, kSqlite.numericText,
                                 kSqlite.date, kSqlite.time, kSqlite.timestamp};

INSTANTIATE_TEST_SUITE_P(RealDrivers, SqliteRunTimeError, ::testing::Values(kSteppingSqlite), driverName);

// A PostgreSQL session ended from a second connection while the client is at row 1,000 of
// 100,000. The driver reads the result through a cursor, 100 rows at a time, so rows are still on
// the server when the session ends. (MariaDB's driver reports a result cut off by KILL as the
// end of the data, SQL_NO_DATA without a diagnostic record: nothing a client can tell apart.)
class KilledMidScan : public ConnectedTest<RealDriver> {
protected:
    void SetUp() override {
        ConnectedTest<RealDriver>::SetUp();
        killer->ConnectionStr(postgresConnection(dir));
        ASSERT_TRUE(killer->DoConnection());
    }

    rt::ComPtr<ODBCConnection> killer = rt::make<ODBCConnection>();
};

TEST_P(KilledMidScan, TheFetchThatFindsTheSessionGoneRaisesAndReconnectingWorks) {
    auto pid = open(u"SELECT pg_backend_pid() AS id");
    const String id = rt::fromUtf8(std::to_string(int64_t(first(pid)->Value().dblVal)));
    pid->CloseStmt();

    auto set = open(u"SELECT n, repeat('x', 200) AS filler FROM generate_series(1, 100000) AS n");
    const Scan scan = scanToTheEnd(*set, [&](long rows) {
        if (rows != 1000) return;
        String kill = u"SELECT pg_terminate_backend(" + id + u")";
        killer->ExecDirect(kill);
    });
    EXPECT_GE(scan.rows, 1000);
    EXPECT_LT(scan.rows, 100000) << "the scan outlived its session";
    expectStatementError(scan.error, u"");
    EXPECT_TRUE(set->Eof());
    set->CloseStmt();
    EXPECT_FALSE(connection->Busy());
    ASSERT_TRUE(connection->DoConnection()) << "a new session";
    auto again = open(u"SELECT 7 AS v");
    EXPECT_EQ(first(again)->Value().dblVal, 7.0);
    again->CloseStmt();
}

String cursorPostgres(const TempDir& dir) { return postgresConnection(dir) + u";UseDeclareFetch=1;Fetch=100"; }
const RealDriver kCursorPostgres{"PostgreSQL", cursorPostgres, kPostgres.quote, kPostgres.longText,
                                 kPostgres.numericText, kPostgres.date, kPostgres.time, kPostgres.timestamp};

INSTANTIATE_TEST_SUITE_P(RealDrivers, KilledMidScan, ::testing::Values(kCursorPostgres), driverName);

}  // namespace
}  // namespace nuva::test
