// The cursor against the real drivers: what each one delivers, read row by row.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "autort/error.hpp"
#include "resultset/data_column.h"
#include "resultset/data_set.h"
#include "resultset/sql_data_types.h"
#include "tests/resultset/real_drivers.h"

namespace nuva::test {
namespace {

using rt::String;
using rt::Variant;

// Item picks the lookup by the kind of its Variant: text finds a column by name here, an int32_t
// finds it by position in at(). implOf then gives the DataColumn behind the returned object, so
// tests can call it directly.
rt::ComPtr<DataColumn> byName(const rt::ComPtr<DataSet>& set, const String& name) {
    return rt::implOf<DataColumn>(set->Columns()->Item(Variant(name)).toObject().get());
}

// Positions start at 1.
rt::ComPtr<DataColumn> at(const rt::ComPtr<DataSet>& set, int32_t position) {
    return rt::implOf<DataColumn>(set->Columns()->Item(Variant(position)).toObject().get());
}

// A value of another kind gives a marker that fails the comparison, where reading bstrVal
// regardless would take the wrong union member.
String text(const Variant& v) { return v.vt == VT_BSTR ? rt::fromBstr(v.bstrVal) : u"<not text>"; }
// No test expects -12345, so it marks a value that isn't a Double. A DECIMAL gives it too, so
// columns read through this helper need numbers of at most 15 digits.
double number(const Variant& v) { return v.vt == VT_R8 ? v.dblVal : -12345; }

using Cursor = RealDriverTest;

// Without a row both Value and FirstRow are Empty, unlike a NULL in a delivered row, which reads
// as "" or 0.
TEST_P(Cursor, AQueryWithoutRowsIsAtItsEndAtOnce) {
    exec(u"CREATE TEMPORARY TABLE empty_t (id INTEGER, name VARCHAR(20))");
    auto set = open(u"SELECT id, name FROM empty_t");
    EXPECT_TRUE(set->Eof());
    ASSERT_EQ(set->Columns()->Count(), 2);
    for (int32_t i = 1; i <= 2; ++i) {
        EXPECT_TRUE(at(set, i)->Value().isEmpty());
        EXPECT_TRUE(at(set, i)->FirstRow().isEmpty());
    }
    // Moving on from the end raises nothing and leaves the set at its end.
    set->MoveNext();
    EXPECT_TRUE(set->Eof());
    set->CloseStmt();
}

TEST_P(Cursor, ReadsEveryRowToTheEndAndKeepsTheFirst) {
    exec(u"CREATE TEMPORARY TABLE rows_t (id INTEGER, name VARCHAR(20), price REAL)");
    exec(u"INSERT INTO rows_t VALUES (1, 'one', 1.50)");
    exec(u"INSERT INTO rows_t VALUES (2, 'two', 20.25)");
    exec(u"INSERT INTO rows_t VALUES (3, 'three', -3)");
    auto set = open(u"SELECT id, name, price FROM rows_t ORDER BY id");
    // This column object is taken once and kept through the loop, so its Value must follow the
    // cursor from row to row; price is looked up anew for each row instead.
    auto name = byName(set, u"name");
    std::vector<String> names;
    std::vector<double> prices;
    while (!set->Eof()) {
        names.push_back(text(name->Value()));
        prices.push_back(number(byName(set, u"PRICE")->Value()));
        EXPECT_EQ(name->Value().toString(), name->Value().toString()) << "reading twice gives the same";
        // FirstRow stays at "one" while Value moves on, and still holds it after the end, when
        // Value is Empty.
        EXPECT_EQ(text(name->FirstRow()), u"one");
        set->MoveNext();
    }
    EXPECT_EQ(names, (std::vector<String>{u"one", u"two", u"three"}));
    EXPECT_EQ(prices, (std::vector<double>{1.5, 20.25, -3}));
    EXPECT_TRUE(name->Value().isEmpty()) << "after the end";
    EXPECT_EQ(text(name->FirstRow()), u"one");
    EXPECT_EQ(number(at(set, 1)->FirstRow()), 1);
    set->MoveNext();
    EXPECT_TRUE(set->Eof());
    set->CloseStmt();
}

// A NULL takes the kind of its column, a Double 0 or an empty string, so a caller can't tell it
// from a stored 0 or "".
TEST_P(Cursor, ANullReadsAsEmptyTextOrZero) {
    exec(u"CREATE TEMPORARY TABLE nulls_t (n INTEGER, t VARCHAR(20))");
    exec(u"INSERT INTO nulls_t VALUES (NULL, NULL)");
    auto set = open(u"SELECT n, t FROM nulls_t");
    EXPECT_EQ(at(set, 1)->Value().vt, VT_R8);
    EXPECT_EQ(number(at(set, 1)->Value()), 0);
    EXPECT_EQ(at(set, 2)->Value().vt, VT_BSTR);
    EXPECT_EQ(text(at(set, 2)->Value()), u"");
    set->CloseStmt();
}

TEST_P(Cursor, LongValuesAndMultiByteTextAreReadWhole) {
    exec(u"CREATE TEMPORARY TABLE long_t (id INTEGER, v " + String(GetParam().longText) + u")");
    String multi;
    // Each repetition has characters of one to four bytes in UTF-8 and takes 24 bytes, so the
    // whole text is 16800 bytes, far more than one 255-byte read holds.
    for (int i = 0; i < 700; ++i) multi += u"Gr\u00FC\u00DFe \u6771\u4EAC \u2713 \U0001D11E ";
    // The lengths 254, 255 and 256 lie around the 255-byte buffer of the first read: with its
    // terminator it holds 254 bytes, so 255 is the first length that needs a second read.
    const std::vector<String> values = {String(254, u'a'), String(255, u'b'), String(256, u'c'),
                                        String(10000, u'd'), u"\u00E9", multi};
    for (size_t i = 0; i < values.size(); ++i) {
        try {
            // The row goes in through open because the value is bound as a parameter. The one
            // error number accepted below doesn't mean the row is lost: the query that follows
            // must find every one of them.
            open(u"INSERT INTO long_t VALUES (?, ?)", {Variant(int32_t(i)), Variant(values[i])});
        } catch (const rt::Error& e) {
            ASSERT_EQ(uint32_t(e.number()), 0x80040027u) << rt::toUtf8(e.description());
        }
    }
    auto set = open(u"SELECT id, v FROM long_t ORDER BY id");
    for (size_t i = 0; i < values.size(); ++i) {
        // This ends the test when a row is missing, before the column is read without one.
        ASSERT_FALSE(set->Eof()) << i;
        const Variant v = at(set, 2)->Value();
        EXPECT_EQ(v.vt, VT_BSTR) << "length " << values[i].size();
        // Comparing inside EXPECT_TRUE and printing only the sizes keeps a failure from writing
        // thousands of characters.
        EXPECT_TRUE(text(v) == values[i]) << "length " << values[i].size() << " came back as "
                                           << rt::toUtf8(text(v)).size() << " bytes";
        set->MoveNext();
    }
    EXPECT_TRUE(set->Eof());
    set->CloseStmt();
}

// The column types come from the driver's parameters, but the expected type codes and texts are
// the same for each driver.
TEST_P(Cursor, DatesAndTimesReadAsTheDriversText) {
    const RealDriver& d = GetParam();
    exec(u"CREATE TEMPORARY TABLE when_t (d " + String(d.date) + u", t " + String(d.time) + u", s " +
         String(d.timestamp) + u")");
    exec(u"INSERT INTO when_t VALUES ('2024-03-05', '13:45:30', '2024-03-05 13:45:30')");
    auto set = open(u"SELECT d, t, s FROM when_t");
    const struct {
        int32_t position;
        int32_t type;
        String value;
    } expected[] = {{1, SQLDate, u"2024-03-05"}, {2, SQLTime, u"13:45:30"}, {3, SQLTimeStamp, u"2024-03-05 13:45:30"}};
    for (const auto& e : expected) {
        auto c = at(set, e.position);
        EXPECT_EQ(c->ColumnDataType(), e.type) << e.position;
        EXPECT_EQ(text(c->Value()), e.value) << e.position;
    }
    set->CloseStmt();
}

using NumericText = RealDriverTest;

// The text is read up to the first character that can't continue a number: '12abc' gives 12, 'abc'
// gives 0, and ' -4.5e1x' skips the blank, reads -4.5e1 and stops at x, giving -45.
TEST_P(NumericText, NumericColumnsReadTheLeadingNumberOfTheirText) {
    exec(u"CREATE TEMPORARY TABLE num_t (id INTEGER, n " + String(GetParam().numericText) + u")");
    exec(u"INSERT INTO num_t VALUES (1, '12abc')");
    exec(u"INSERT INTO num_t VALUES (2, 'abc')");
    exec(u"INSERT INTO num_t VALUES (3, ' -4.5e1x')");
    auto set = open(u"SELECT n FROM num_t ORDER BY id");
    std::vector<double> read;
    for (; !set->Eof(); set->MoveNext()) read.push_back(number(at(set, 1)->Value()));
    EXPECT_EQ(read, (std::vector<double>{12, 0, -45}));
    set->CloseStmt();
}

TEST_P(Cursor, ColumnsAreFoundByPositionOrByNameInAnyCase) {
    // Two names that differ only in case: the second is left out and the third keeps its own
    // column number.
    auto set = open(u"SELECT 1 AS " + quoted(u"ab") + u", 2 AS " + quoted(u"AB") + u", 'x' AS " + quoted(u"Name"));
    // Three columns were selected and two remain, so 'x' is at position 2 of the collection
    // although it is the third column of the statement. Reading it by the collection's position
    // would fetch the wrong column.
    ASSERT_EQ(set->Columns()->Count(), 2);
    EXPECT_EQ(at(set, 1)->Name(), u"ab");
    EXPECT_EQ(number(at(set, 1)->Value()), 1);
    EXPECT_EQ(at(set, 2)->Name(), u"Name");
    for (const char16_t* key : {u"name", u"NAME", u"nAmE"}) {
        auto c = byName(set, key);
        ASSERT_TRUE(c) << rt::toUtf8(key);
        // The pointers are compared, so each spelling must give the very same object and not an
        // equal copy.
        EXPECT_EQ(c.get(), at(set, 2).get());
    }
    // The name of the column left out leads to the first one, "ab", because the lookup ignores
    // case.
    EXPECT_EQ(byName(set, u"AB").get(), at(set, 1).get());
    set->CloseStmt();
}

TEST_P(Cursor, AClosedSetRefusesTheCursorButStillAnswersNameAndColumns) {
    auto set = open(u"SELECT 1 AS n");
    // This reference keeps the column alive after CloseStmt has emptied the collection, so its
    // last value can be checked below.
    auto kept = at(set, 1);
    set->CloseStmt();
    // Closing the set also frees the connection for another statement.
    EXPECT_FALSE(connection->Busy());
    // The unary plus turns each lambda into a plain function pointer. Without it every lambda has
    // a type of its own and the braced list has no common element type.
    for (auto call : {+[](DataSet& s) { s.Eof(); }, +[](DataSet& s) { s.MoveNext(); },
                      +[](DataSet& s) { s.MovePrev(); }, +[](DataSet& s) { s.MoveFirst(); },
                      +[](DataSet& s) { s.MoveLast(); }}) {
        try {
            call(*set);
            ADD_FAILURE() << "no error";
        } catch (const rt::Error& e) {
            EXPECT_EQ(uint32_t(e.number()), 0x80040028u);
            EXPECT_EQ(e.description(), u"Object already discarded!!");
        }
    }
    // The name can still be set and read after closing, as it needs no statement.
    set->Name(u"done");
    EXPECT_EQ(set->Name(), u"done");
    EXPECT_EQ(set->Columns()->Count(), 0);
    EXPECT_EQ(number(kept->Value()), 1) << "a column the client holds keeps its value";
    set->CloseStmt();  // harmless
    EXPECT_FALSE(connection->Busy());
    EXPECT_EQ(set->Columns()->Count(), 0);
}

// Cursor and NumericText are two names for one fixture. Having both lets the tests that need a
// numeric column holding any text run on fewer drivers than the rest.
INSTANTIATE_TEST_SUITE_P(RealDrivers, Cursor, ::testing::Values(kSqlite, kPostgres, kMariadb), driverName);
// The drivers with a numeric column type that holds any text (SQLite's INTEGER, MariaDB's BLOB).
INSTANTIATE_TEST_SUITE_P(RealDrivers, NumericText, ::testing::Values(kSqlite), driverName);

}  // namespace
}  // namespace nuva::test
