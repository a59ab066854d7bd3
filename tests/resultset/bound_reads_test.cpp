// Reads through bound columns, on the real drivers: a scan of many rows (blocks of rows on
// PostgreSQL, one row a fetch elsewhere) delivers every value as a plain reader that asks for each
// value reads it, values longer than their cells anywhere in a block included; a declared cursor
// that fails midway ends the data where a fetch of one row at a time ends it; a column kept after
// its set is closed keeps its value.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "autort/error.hpp"
#include "resultset/data_column.h"
#include "resultset/data_set.h"
#include "resultset/leading_number.h"
#include "tests/resultset/plain_reader.h"
#include "tests/resultset/real_drivers.h"

namespace nuva::test {
namespace {

using rt::String;
using rt::Variant;

rt::ComPtr<DataColumn> at(const rt::ComPtr<DataSet>& set, int32_t position) {
    return rt::implOf<DataColumn>(set->Columns()->Item(Variant(position)).toObject().get());
}

constexpr int kRows = 1000;

// Row i's text: empty, NULL, short, multi-byte, or (every 37th row, and the last of each block of
// 100) longer than any cell.
std::optional<std::string> textOf(int i) {
    if (i % 11 == 0) return std::nullopt;
    if (i % 37 == 0 || i % 100 == 99) return std::string(size_t(5000 + i), char('a' + i % 26));
    if (i % 13 == 0) return std::string();
    if (i % 5 == 0) return "Gr\xC3\xBC\xC3\x9F" "e " + std::to_string(i) + " \xE6\x9D\xB1\xE4\xBA\xAC";
    return "row " + std::to_string(i);
}

class BoundReads : public RealDriverTest {
protected:
    void SetUp() override {
        RealDriverTest::SetUp();
        plain = std::make_unique<PlainReader>(rt::toUtf8(GetParam().connectionString(dir)));
    }

    std::unique_ptr<PlainReader> plain;
};

TEST_P(BoundReads, EveryRowReadsAsAPlainReaderReadsIt) {
    const RealDriver& d = GetParam();
    plain->exec("DROP TABLE IF EXISTS bound_reads_t");
    plain->exec("CREATE TABLE bound_reads_t (id INTEGER, n INTEGER, s VARCHAR(20), l " + rt::toUtf8(d.longText) + ")");
    for (int first = 0; first < kRows; first += 50) {
        std::string insert = "INSERT INTO bound_reads_t VALUES ";
        for (int i = first; i < first + 50; ++i) {
            const std::optional<std::string> t = textOf(i);
            insert += (i == first ? "(" : ", (") + std::to_string(i) + ", " +
                      (i % 7 == 0 ? std::string("NULL") : std::to_string(i * 3 - 1000)) + ", " +
                      (t ? "'" + t->substr(0, 10) + "'" : std::string("NULL")) + ", " + (t ? "'" + *t + "'" : "NULL") +
                      ")";
        }
        plain->exec(insert);
    }
    const std::string sql = "SELECT id, n, s, l FROM bound_reads_t ORDER BY id";
    const PlainReader::Result expected = plain->query(sql);
    ASSERT_EQ(expected.rows.size(), size_t(kRows));

    auto set = open(rt::fromUtf8(sql));
    auto n = at(set, 2), s = at(set, 3), l = at(set, 4);
    for (int i = 0; i < kRows; ++i) {
        ASSERT_FALSE(set->Eof()) << "row " << i;
        const auto& row = expected.rows[size_t(i)];
        EXPECT_EQ(n->Value().dblVal, leadingNumber(row[1].value_or(""))) << "row " << i;
        EXPECT_EQ(rt::toUtf8(s->Value().toString()), row[2].value_or("")) << "row " << i;
        const String long_ = l->Value().toString();
        EXPECT_TRUE(rt::toUtf8(long_) == row[3].value_or(""))
            << "row " << i << ": " << rt::toUtf8(long_).size() << " bytes, expected " << row[3].value_or("").size();
        set->MoveNext();
    }
    EXPECT_TRUE(set->Eof());
    EXPECT_TRUE(l->Value().isEmpty());
    EXPECT_EQ(rt::toUtf8(s->FirstRow().toString()), expected.rows[0][2].value_or(""));
    set->CloseStmt();
    plain->exec("DROP TABLE bound_reads_t");
}

// The set's columns keep the value they last read once the statement (and its cells) are gone.
TEST_P(BoundReads, AColumnKeptAfterCloseStmtKeepsItsValue) {
    auto set = open(u"SELECT 1 AS a, 'one' AS b UNION ALL SELECT 2, 'two' UNION ALL SELECT 3, 'three' ORDER BY 1");
    set->MoveNext();
    rt::ComPtr<DataColumn> a = at(set, 1), b = at(set, 2);
    set->CloseStmt();
    EXPECT_EQ(a->Value().dblVal, 2.0);
    EXPECT_EQ(b->Value().toString(), u"two");
    EXPECT_EQ(b->FirstRow().toString(), u"one");
    auto again = open(u"SELECT 7 AS a");
    EXPECT_EQ(at(again, 1)->Value().dblVal, 7.0);
    EXPECT_EQ(b->Value().toString(), u"two") << "a new set's reads leave it alone";
    again->CloseStmt();
}

// SQL for a text of n copies of the letter c.
String repeated(const std::string& driver, char c, int n) {
    const String letter = String(1, char16_t(c)), count = rt::fromUtf8(std::to_string(n));
    if (driver == "SQLite") return u"replace(hex(zeroblob(" + count + u")), '00', '" + letter + letter + u"')";
    return u"repeat('" + letter + u"', " + count + u")";
}

// Eighty long texts in one row: the cells get narrower than the texts, which are read whole.
TEST_P(BoundReads, ARowOfManyLongTextsReadsWhole) {
    const std::string driver = GetParam().name;
    String select = u"SELECT ";
    for (int k = 0; k < 80; ++k) select += (k ? u", " : u"") + repeated(driver, char('A' + k % 26), 4000 + k) + u" AS c" + rt::fromUtf8(std::to_string(k));
    auto set = open(select + u" UNION ALL SELECT " + select.substr(7));
    for (int row = 0; row < 2; ++row, set->MoveNext()) {
        ASSERT_FALSE(set->Eof());
        for (int k = 0; k < 80; ++k) {
            const size_t length = driver == "SQLite" ? size_t(2 * (4000 + k)) : size_t(4000 + k);
            EXPECT_EQ(at(set, k + 1)->Value().toString(), String(length, char16_t('A' + k % 26))) << "column " << k;
        }
    }
    EXPECT_TRUE(set->Eof());
    set->CloseStmt();
}

// Five rows of (a, b) = (n, 'bn').
String fiveRows() {
    return u"SELECT 1 AS a, 'b1' AS b UNION ALL SELECT 2, 'b2' UNION ALL SELECT 3, 'b3' UNION ALL SELECT 4, 'b4' "
           u"UNION ALL SELECT 5, 'b5' ORDER BY 1";
}

// A column that the client takes out of Columns keeps the value it had while the set moves on;
// put back, it reads the rows again from the next MoveNext.
TEST_P(BoundReads, AColumnOutsideColumnsKeepsItsValueUntilItIsBackAndMovedOver) {
    auto set = open(fiveRows());
    rt::ComPtr<DataColumn> a = at(set, 1), b = at(set, 2);
    set->MoveNext();  // row 2
    set->Columns()->Remove(Variant(u"B"));
    set->MoveNext();
    set->MoveNext();  // row 4
    EXPECT_EQ(a->Value().dblVal, 4.0);
    EXPECT_EQ(b->Value().toString(), u"b2");
    set->Columns()->Add(Variant(static_cast<IUnknown*>(b.get())), String(u"B"));
    EXPECT_EQ(b->Value().toString(), u"b2") << "until the set moves over it";
    set->MoveNext();  // row 5
    EXPECT_EQ(b->Value().toString(), u"b5");
    set->MoveNext();
    EXPECT_TRUE(set->Eof());
    EXPECT_TRUE(b->Value().isEmpty());
    set->CloseStmt();
}

// A column put into another set's Columns reads its own statement's current row when that set
// moves, and keeps it when its own set moves on without it.
TEST_P(BoundReads, AColumnInAnotherSetsColumnsReadsItsOwnRowWhenThatSetMoves) {
    auto own = open(fiveRows());
    rt::ComPtr<DataColumn> b = at(own, 2);
    rt::ComPtr<ODBCConnection> second = rt::make<ODBCConnection>();
    second->ConnectionStr(GetParam().connectionString(dir));
    ASSERT_TRUE(second->DoConnection());
    rt::SafeArray none = rt::SafeArray::ofVariants({});
    auto other = second->OpenDataSet(u"SELECT 10 AS x UNION ALL SELECT 20 UNION ALL SELECT 30", none.view());
    other->Columns()->Add(Variant(static_cast<IUnknown*>(b.get())), String(u"OWNB"));
    own->MoveNext();  // row 2
    EXPECT_EQ(b->Value().toString(), u"b2");
    other->MoveNext();
    EXPECT_EQ(b->Value().toString(), u"b2") << "the own statement's current row";
    own->Columns()->Remove(Variant(u"B"));
    own->MoveNext();  // row 3, without b
    EXPECT_EQ(b->Value().toString(), u"b2");
    other->MoveNext();
    EXPECT_EQ(b->Value().toString(), u"b3") << "read when the other set moved";
    other->CloseStmt();
    own->CloseStmt();
    EXPECT_EQ(b->Value().toString(), u"b3");
    second->CloseConnection();
}

INSTANTIATE_TEST_SUITE_P(RealDrivers, BoundReads, ::testing::Values(kSqlite, kPostgres, kMariadb), driverName);

// PostgreSQL's driver with a declared cursor reads the rows from the server 150 at a time; row 175
// fails (a division by zero) in the second read. One row a fetch, the client gets the 150 rows the
// driver holds, then the failure: so it does with bound reads.
String cursorOf150(const TempDir& dir) { return postgresConnection(dir) + u";UseDeclareFetch=1;Fetch=150"; }
const RealDriver kCursorPostgres{"PostgreSQL", cursorOf150, kPostgres.quote, kPostgres.longText,
                                 kPostgres.numericText, kPostgres.date, kPostgres.time, kPostgres.timestamp};

using DeclaredCursor = RealDriverTest;

TEST_P(DeclaredCursor, AFailureMidwayEndsTheDataWhereOneRowAtATimeEndsIt) {
    auto set = open(u"SELECT i, 1 / (i - 175) AS q, repeat('x', i) AS t FROM generate_series(1, 300) AS i");
    auto i = at(set, 1), t = at(set, 3);
    long rows = 0;
    std::optional<rt::Error> error;
    try {
        for (; !set->Eof(); set->MoveNext()) {
            ++rows;
            ASSERT_EQ(i->Value().dblVal, double(rows));
            ASSERT_EQ(t->Value().toString().size(), size_t(rows));
        }
    } catch (const rt::Error& e) {
        error = e;
    }
    EXPECT_EQ(rows, 150);
    ASSERT_TRUE(error);
    EXPECT_EQ(uint32_t(error->number()), 0x80040032u);
    EXPECT_NE(error->description().find(u"division by zero"), String::npos) << rt::toUtf8(error->description());
    EXPECT_TRUE(set->Eof());
    set->CloseStmt();
}

INSTANTIATE_TEST_SUITE_P(RealDrivers, DeclaredCursor, ::testing::Values(kCursorPostgres), driverName);

}  // namespace
}  // namespace nuva::test
