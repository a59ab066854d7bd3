// What the component reads from the real drivers: which column kinds read as text and which as
// numbers, and every value compared with what a plain ODBC reader gets for the same query (long
// values, multi-byte text, NUL bytes inside a value).
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/narrow_text.h"
#include "resultset/data_column.h"
#include "resultset/data_set.h"
#include "resultset/leading_number.h"
#include "resultset/sql_data_types.h"
#include "tests/resultset/plain_reader.h"
#include "tests/resultset/real_drivers.h"

namespace nuva::test {
namespace {

using rt::String;
using rt::Variant;

// Runs SQL through the component on a real SQLite, PostgreSQL or MariaDB driver and checks whether
// each value arrives as the right text or the right Double. One test builds a temporary table from
// the cases in kinds() and reads back a row of values and a row of NULLs. The other sends every
// query from queries() through both a PlainReader and a DataSet, and turns the plain bytes into
// the Variant that the set should return. Columns are looked up by 1-based position, and
// mismatches are printed in shortened form.
rt::ComPtr<DataColumn> at(const rt::ComPtr<DataSet>& set, int32_t position) {
    return rt::implOf<DataColumn>(set->Columns()->Item(Variant(position)).toObject().get());
}

// The same kind and the same text, or the same Double to the last bit.
bool same(const Variant& a, const Variant& b) {
    // The kind counts as well as the content: the text "7" and the number 7 differ.
    if (a.vt != b.vt) return false;
    if (a.vt == VT_BSTR) return rt::fromBstr(a.bstrVal) == rt::fromBstr(b.bstrVal);
    // Kinds other than text and Double never match, not even two empty Variants, so a column left
    // without a value fails the comparison.
    return a.vt == VT_R8 && a.dblVal == b.dblVal;
}

// Used for failure messages only. Text is cut to 60 bytes because some values run past a megabyte,
// and the cut may split a multi-byte character.
std::string show(const Variant& v) {
    if (v.vt == VT_BSTR) return "text [" + rt::toUtf8(rt::fromBstr(v.bstrVal)).substr(0, 60) + "]";
    if (v.vt == VT_R8) {
        char number[32];
        // 17 significant digits are enough to tell any two different Doubles apart; the longest
        // result, with sign, point and exponent, is 24 characters and fits the buffer.
        std::snprintf(number, sizeof number, "%.17g", v.dblVal);
        return std::string("number ") + number;
    }
    return "kind " + std::to_string(v.vt);
}

class DriverValues : public RealDriverTest {
protected:
    void SetUp() override {
        // The base goes first, as the connection string below is built from its dir.
        RealDriverTest::SetUp();
        plain = std::make_unique<PlainReader>(rt::toUtf8(GetParam().connectionString(dir)));
    }

    // Null until SetUp, because the connection string depends on the test parameter and on dir.
    std::unique_ptr<PlainReader> plain;
};

// A column kind with one value and what it reads as.
struct Kind {
    // The type as written in CREATE TABLE; code is what ColumnDataType should then report.
    const char16_t* type;
    int32_t code;
    // SQL text placed in the INSERT as it stands, so it brings its own quotes.
    const char16_t* literal;
    // The reading expected in the first row. Its kind also settles what a NULL in this column
    // reads as.
    Variant value;
};

// Any name other than SQLite and PostgreSQL gets the MariaDB list. The BIGINT literal that the
// lists share is 2^53 + 1, which a Double cannot hold, so the expected value is 2^53, one less.
std::vector<Kind> kinds(const std::string& driver) {
    const Variant apple(u"apple");
    // The declared length matters here: VARCHAR(300) is reported as long text and VARCHAR(20) is
    // not. SQLite stores '12abc' in an INTEGER column as text, and its leading digits give 12.
    if (driver == "SQLite")
        return {
            {u"TEXT", kLongVarchar, u"'apple'", apple},
            {u"VARCHAR(300)", kLongVarchar, u"'apple'", apple},
            {u"VARCHAR(20)", SQLVarchar, u"'apple'", apple},
            {u"INTEGER", SQLInteger, u"'12abc'", Variant(12.0)},
            {u"BLOB", -2, u"'12abc'", Variant(12.0)},
            {u"BIT", -7, u"1", Variant(1.0)},
            {u"BIGINT", -5, u"9007199254740993", Variant(9007199254740992.0)},
            {u"TINYINT", -6, u"7", Variant(7.0)},
        };
    // CHAR(6) keeps its padding blank here, unlike in the MariaDB list. The BYTEA literal holds
    // the two bytes of "12", but it is delivered as hex digits, so it reads as 3132 and not 12.
    if (driver == "PostgreSQL")
        return {
            {u"TEXT", kLongVarchar, u"'apple'", apple},
            {u"XML", kLongVarchar, u"'<apple/>'", Variant(u"<apple/>")},
            {u"VARCHAR", SQLVarchar, u"'apple'", apple},
            {u"CHAR(6)", SQLChar, u"'apple'", Variant(u"apple ")},
            {u"BYTEA", -4, u"'\\x3132'", Variant(3132.0)},
            {u"BIGINT", -5, u"9007199254740993", Variant(9007199254740992.0)},
            {u"NUMERIC(10,2)", SQLNumeric, u"12.5", Variant(12.5)},
        };
    return {
        {u"TEXT", kLongVarchar, u"'apple'", apple},
        {u"TINYTEXT", kLongVarchar, u"'apple'", apple},
        {u"MEDIUMTEXT", kLongVarchar, u"'apple'", apple},
        {u"LONGTEXT", kLongVarchar, u"'apple'", apple},
        {u"JSON", kLongVarchar, u"'\"apple\"'", Variant(u"\"apple\"")},
        {u"VARCHAR(300)", SQLVarchar, u"'apple'", apple},
        {u"CHAR(6)", SQLChar, u"'apple'", apple},
        {u"BLOB", -4, u"'12abc'", Variant(12.0)},
        {u"VARBINARY(20)", -3, u"'12abc'", Variant(12.0)},
        {u"BIT(1)", -7, u"1", Variant(0.0)},  // delivered as its raw byte, 0x01, which holds no digit
        {u"BIGINT", -5, u"9007199254740993", Variant(9007199254740992.0)},
        {u"TINYINT", -6, u"7", Variant(7.0)},
    };
}

TEST_P(DriverValues, CharacterColumnsReadAsTextAndTheOtherKindsAsNumbers) {
    const std::vector<Kind> cases = kinds(GetParam().name);
    String columns, values, nulls;
    // The three lists grow in step, so case i is column c0, c1 and so on in the table, in the
    // values and in the NULLs.
    for (size_t i = 0; i < cases.size(); ++i) {
        const String name = u"c" + rt::fromUtf8(std::to_string(i));
        columns += (i ? u", " : u"") + name + u" " + cases[i].type;
        values += (i ? u", " : u"") + String(cases[i].literal);
        nulls += i ? u", NULL" : u"NULL";
    }
    exec(u"CREATE TEMPORARY TABLE kinds_t (id INTEGER, " + columns + u")");
    exec(u"INSERT INTO kinds_t VALUES (1, " + values + u")");
    exec(u"INSERT INTO kinds_t VALUES (2, " + nulls + u")");

    // Sorting by id fixes which row is which: 1 holds the values, 2 the NULLs.
    auto set = open(u"SELECT * FROM kinds_t ORDER BY id");
    // One more than the cases, for the id column in front.
    ASSERT_EQ(set->Columns()->Count(), int32_t(cases.size() + 1));
    for (int row = 1; row <= 2; ++row, set->MoveNext()) {
        ASSERT_FALSE(set->Eof());
        for (size_t i = 0; i < cases.size(); ++i) {
            const Kind& k = cases[i];
            // Positions start at 1 and id takes the first, so case 0 is at position 2.
            auto c = at(set, int32_t(i + 2));
            EXPECT_EQ(c->ColumnDataType(), k.code) << rt::toUtf8(k.type);
            const bool text = k.value.vt == VT_BSTR;
            // A NULL reads as no characters: the empty string, or 0.
            const Variant expected = row == 1 ? k.value : text ? Variant(u"") : Variant(0.0);
            EXPECT_TRUE(same(c->Value(), expected))
                << rt::toUtf8(k.type) << " row " << row << ": read " << show(c->Value()) << ", expected "
                << show(expected);
        }
    }
    set->CloseStmt();
}

// Queries whose values each driver delivers in an interesting way.
std::vector<std::string> queries(const std::string& driver) {
    // hex(zeroblob(300)) is 600 zeros, and each pair becomes a three-byte character: with the "x"
    // in front, 901 bytes. That "x" shifts every character by one byte. The integer
    // 12345678901234567 lies above 2^53 and becomes 12345678901234568 as a Double.
    if (driver == "SQLite")
        return {
            "SELECT sqlite_version() AS v",
            "SELECT 'x' || replace(hex(zeroblob(300)), '00', '\xE2\x82\xAC') AS v",
            "SELECT 'a' || char(0) || 'b' AS v, CAST(x'610062' AS TEXT) AS w",
            "SELECT x'31003939' AS b, 1.5 AS n, 12345678901234567 AS i",
        };
    // The two long values are 601 and 10000 bytes of multi-byte text. '12abc' stays whole in both
    // columns, since text and varchar are character types. PostgreSQL text cannot hold a NUL, so
    // no query here has one.
    if (driver == "PostgreSQL")
        return {
            "SELECT version() AS v",
            "SELECT 'x' || repeat('\xE2\x82\xAC', 200) AS v, repeat('\xC3\xA9', 5000)::text AS t",
            "SELECT '12abc'::text AS t, '12abc'::varchar AS v, 1.5 AS n, 12345678901234567 AS i",
        };
    // The list for MariaDB and any other name. The longest value has 1100303 bytes: 300, a NUL,
    // 1100000, another NUL and the final "c".
    return {
        "SELECT version() AS v",
        "SELECT CONCAT('x', REPEAT('\xE2\x82\xAC', 200)) AS v",
        // A NUL inside the first read, inside a later read that is cut too (past a megabyte), and
        // nothing but NULs; as binary (read as a number) and as text.
        "SELECT CONCAT('a', CHAR(0), REPEAT('b', 290)) AS b, CONCAT('a', CAST(CHAR(0) AS CHAR), REPEAT('b', 290)) AS t",
        "SELECT CONCAT(REPEAT('a', 300), CAST(CHAR(0) AS CHAR), REPEAT('b', 1100000), CAST(CHAR(0) AS CHAR), 'c') AS t",
        "SELECT CAST(REPEAT(CHAR(0), 600) AS CHAR) AS t",
        "SELECT CONCAT('1', CHAR(0), REPEAT('9', 600)) AS b, CONCAT('-2.5', CHAR(0), REPEAT('9', 600)) AS n",
    };
}

TEST_P(DriverValues, EveryValueReadsAsAPlainReaderReadsIt) {
    for (const std::string& sql : queries(GetParam().name)) {
        SCOPED_TRACE(sql.substr(0, 80));
        const PlainReader::Result expected = plain->query(sql);
        auto set = open(rt::fromUtf8(sql));
        ASSERT_EQ(set->Columns()->Count(), int32_t(expected.names.size()));
        for (const auto& row : expected.rows) {
            ASSERT_FALSE(set->Eof());
            for (size_t i = 0; i < row.size(); ++i) {
                // A NULL is treated as no bytes, which gives the empty string for a text column
                // and 0 for a number, as in the test above.
                const std::string bytes = row[i].value_or("");
                const Variant value = at(set, int32_t(i + 1))->Value();
                // The plain reader's type decides between text and number, not the component's
                // ColumnDataType, so a wrong choice in the component shows up. The conversions are
                // the program's own functions; what is compared is the bytes that reach them and
                // the choice of kind.
                const Variant want = isTextType(expected.types[i]) ? Variant(platform::fromNarrow(bytes))
                                                                   : Variant(leadingNumber(bytes));
                EXPECT_TRUE(same(value, want))
                    << expected.names[i] << " (type " << expected.types[i] << ", " << bytes.size()
                    << " bytes): read " << show(value) << ", expected " << show(want);
            }
            set->MoveNext();
        }
        // The loop follows the plain reader's rows, so a surplus row in the set would be noticed
        // only here.
        EXPECT_TRUE(set->Eof());
        set->CloseStmt();
    }
}

INSTANTIATE_TEST_SUITE_P(RealDrivers, DriverValues, ::testing::Values(kSqlite, kPostgres, kMariadb), driverName);

}  // namespace
}  // namespace nuva::test
