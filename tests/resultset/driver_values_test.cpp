// What the component reads from the real drivers: which column kinds read as text, as bytes and as
// numbers, and every value compared with what a plain ODBC reader gets for the same query (long
// values, multi-byte text, NUL bytes inside a value).
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/narrow_text.h"
#include "resultset/data_column.h"
#include "resultset/data_set.h"
#include "resultset/column_number.h"
#include "resultset/sql_data_types.h"
#include "tests/resultset/column_values.h"
#include "tests/resultset/plain_reader.h"
#include "tests/resultset/real_drivers.h"

namespace nuva::test {
namespace {

using rt::String;
using rt::Variant;

// Positions count from 1, as the collection's Item does, so the first column is at(set, 1).
rt::ComPtr<DataColumn> at(const rt::ComPtr<DataSet>& set, int32_t position) {
    return rt::implOf<DataColumn>(set->Columns()->Item(Variant(position)).toObject().get());
}

// Each test runs once per driver with two ways to read it: open() gives the component's set, and
// plain queries the same connection string without the component.
class DriverValues : public RealDriverTest {
protected:
    void SetUp() override {
        RealDriverTest::SetUp();
        plain = std::make_unique<PlainReader>(rt::toUtf8(GetParam().connectionString(dir)));
    }

    // Null until SetUp, since the connection string depends on the test's parameter and on dir.
    std::unique_ptr<PlainReader> plain;
};

// A column kind with one value and what it reads as.
struct Kind {
    // The type as it is spelled in CREATE TABLE.
    const char16_t* type;
    // What ColumnDataType must report, which need not follow from the declared name: SQLite's
    // VARCHAR(300) is expected as kLongVarchar, its VARCHAR(20) as SQLVarchar.
    int32_t code;
    // SQL source pasted unchanged into the INSERT, so text carries its own single quotes.
    const char16_t* literal;
    // The expected value of the filled row; its vt also selects what the NULL row is expected to
    // give.
    Variant value;
};

// Picks the table by driver name; a name other than the two tested for gets the last list, written
// in MariaDB's types.
std::vector<Kind> kinds(const std::string& driver) {
    const Variant apple(u"apple");
    const Variant bytes = byteArrayValue("12abc");
    // This is 2^53 + 1, which a double cannot hold: going through one would give 9007199254740992.
    // Expecting a decimal catches that loss.
    const Variant id = decimalValue("9007199254740993");
    // SQLite keeps text that does not convert in a numeric column, so '12abc' stays text in
    // INTEGER and must read as 12, and 'NaN' stays text in DOUBLE.
    if (driver == "SQLite")
        return {
            {u"TEXT", kLongVarchar, u"'apple'", apple},
            {u"VARCHAR(300)", kLongVarchar, u"'apple'", apple},
            {u"VARCHAR(20)", SQLVarchar, u"'apple'", apple},
            {u"INTEGER", SQLInteger, u"'12abc'", Variant(12.0)},
            {u"BLOB", -2, u"'12abc'", bytes},
            {u"BIT", -7, u"1", Variant(1.0)},
            {u"BIGINT", -5, u"9007199254740993", id},
            {u"TINYINT", -6, u"7", Variant(7.0)},
            {u"DOUBLE", SQLDouble, u"'NaN'", Variant(std::nan(""))},
        };
    // CHAR(6) comes back padded with blanks here, hence "apple " with one trailing blank. The
    // BYTEA literal is hex input: 31 32 are the bytes of "12". The UUID goes in with lower-case
    // letters and is expected in upper case.
    if (driver == "PostgreSQL")
        return {
            {u"TEXT", kLongVarchar, u"'apple'", apple},
            {u"XML", kLongVarchar, u"'<apple/>'", Variant(u"<apple/>")},
            {u"VARCHAR", SQLVarchar, u"'apple'", apple},
            {u"CHAR(6)", SQLChar, u"'apple'", Variant(u"apple ")},
            {u"BYTEA", -4, u"'\\x3132'", byteArrayValue("12")},
            {u"BIGINT", -5, u"9007199254740993", id},
            {u"NUMERIC(10,2)", SQLNumeric, u"12.5", Variant(12.5)},
            {u"UUID", -11, u"'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11'", Variant(u"A0EEBC99-9C0B-4EF8-BB6D-6BB9BD380A11")},
            {u"FLOAT8", SQLFloat, u"'-Infinity'", Variant(-std::numeric_limits<double>::infinity())},
        };
    // MariaDB strips the padding of CHAR(6), so "apple" has no trailing blank, unlike PostgreSQL.
    // BIT(10) holds 512 + 1 = 513, which is 0x0201 and so the bytes 02 01.
    return {
        {u"TEXT", kLongVarchar, u"'apple'", apple},
        {u"TINYTEXT", kLongVarchar, u"'apple'", apple},
        {u"MEDIUMTEXT", kLongVarchar, u"'apple'", apple},
        {u"LONGTEXT", kLongVarchar, u"'apple'", apple},
        {u"JSON", kLongVarchar, u"'\"apple\"'", Variant(u"\"apple\"")},
        {u"VARCHAR(300)", SQLVarchar, u"'apple'", apple},
        {u"CHAR(6)", SQLChar, u"'apple'", apple},
        {u"BLOB", -4, u"'12abc'", bytes},
        {u"VARBINARY(20)", -3, u"'12abc'", bytes},
        {u"BIT(1)", -7, u"1", Variant(1.0)},  // its text is its raw byte: read through the integer
        {u"BIT(10)", -2, u"b'1000000001'", byteArrayValue("\x02\x01")},
        {u"BIGINT", -5, u"9007199254740993", id},
        {u"TINYINT", -6, u"7", Variant(7.0)},
        {u"DOUBLE", SQLDouble, u"0.1", Variant(0.1)},
    };
}

// Builds one table with a column per kind, fills one row with the literals and one with NULLs, and
// checks both through the component. The expected values are written out by hand, so this test
// does not lean on the plain reader.
TEST_P(DriverValues, EachColumnKindReadsAsItsKind) {
    const std::vector<Kind> cases = kinds(GetParam().name);
    String columns, values, nulls;
    for (size_t i = 0; i < cases.size(); ++i) {
        const String name = u"c" + rt::fromUtf8(std::to_string(i));
        columns += (i ? u", " : u"") + name + u" " + cases[i].type;
        values += (i ? u", " : u"") + String(cases[i].literal);
        nulls += i ? u", NULL" : u"NULL";
    }
    // A temporary table is seen only by the session that made it and goes away with it, so the
    // fixed name does not clash between runs.
    exec(u"CREATE TEMPORARY TABLE kinds_t (id INTEGER, " + columns + u")");
    exec(u"INSERT INTO kinds_t VALUES (1, " + values + u")");
    exec(u"INSERT INTO kinds_t VALUES (2, " + nulls + u")");

    auto set = open(u"SELECT * FROM kinds_t ORDER BY id");
    ASSERT_EQ(set->Columns()->Count(), int32_t(cases.size() + 1));
    // ORDER BY id makes row 1 the literals and row 2 the NULLs; the move sits in the loop header
    // so that it follows all checks of a row.
    for (int row = 1; row <= 2; ++row, set->MoveNext()) {
        ASSERT_FALSE(set->Eof());
        for (size_t i = 0; i < cases.size(); ++i) {
            const Kind& k = cases[i];
            // Column 1 is id, so case 0 is at position 2.
            auto c = at(set, int32_t(i + 2));
            EXPECT_EQ(c->ColumnDataType(), k.code) << rt::toUtf8(k.type);
            // A NULL reads as no characters, no bytes or 0.
            const Variant expected = row == 1                       ? k.value
                                     : k.value.vt == VT_BSTR        ? Variant(u"")
                                     : k.value.vt == (VT_ARRAY | VT_UI1) ? byteArrayValue("")
                                                                    : Variant(0.0);
            // A BIGINT changes type between the rows: a decimal for the large value, but a double
            // 0 for NULL.
            EXPECT_TRUE(sameValue(c->Value(), expected))
                << rt::toUtf8(k.type) << " row " << row << ": read " << showValue(c->Value()) << ", expected "
                << showValue(expected);
        }
    }
    set->CloseStmt();
}

// Queries whose values each driver delivers in an interesting way.
std::vector<std::string> queries(const std::string& driver) {
    // 300 zero bytes give 600 hex digits, and replacing each "00" yields 300 three-byte
    // characters. The leading 'x' shifts them to offsets 1, 4, 7 and so on, so a read cut at a
    // multiple of three bytes splits a character.
    if (driver == "SQLite")
        return {
            "SELECT sqlite_version() AS v",
            "SELECT 'x' || replace(hex(zeroblob(300)), '00', '\xE2\x82\xAC') AS v",
            "SELECT 'a' || char(0) || 'b' AS v, CAST(x'610062' AS TEXT) AS w",
            "SELECT x'31003939' AS b, 1.5 AS n, 12345678901234567 AS i",
        };
    // The repeats make 601 and 10000 bytes of multi-byte text. '12abc' must stay text here, with
    // no number taken from its digits.
    if (driver == "PostgreSQL")
        return {
            "SELECT version() AS v",
            "SELECT 'x' || repeat('\xE2\x82\xAC', 200) AS v, repeat('\xC3\xA9', 5000)::text AS t",
            "SELECT '12abc'::text AS t, '12abc'::varchar AS v, 1.5 AS n, 12345678901234567 AS i",
        };
    return {
        "SELECT version() AS v",
        "SELECT CONCAT('x', REPEAT('\xE2\x82\xAC', 200)) AS v",
        // A NUL inside the first read, inside a later read that is cut too (past a megabyte), and
        // nothing but NULs; as binary (read as bytes) and as text.
        "SELECT CONCAT('a', CHAR(0), REPEAT('b', 290)) AS b, CONCAT('a', CAST(CHAR(0) AS CHAR), REPEAT('b', 290)) AS t",
        "SELECT CONCAT(REPEAT('a', 300), CAST(CHAR(0) AS CHAR), REPEAT('b', 1100000), CAST(CHAR(0) AS CHAR), 'c') AS t",
        "SELECT CAST(REPEAT(CHAR(0), 600) AS CHAR) AS t",
        "SELECT CONCAT('1', CHAR(0), REPEAT('9', 600)) AS b, CONCAT('-2.5', CHAR(0), REPEAT('9', 600)) AS n",
    };
}

// What the plain reader delivers for a column read the way the component reads it: the text, the
// bytes, the driver's double or integer, as the component keeps it.
Variant asRead(ReadKind kind, const std::string& delivered) {
    // Every kind is listed and there is no default, so a compiler can warn when a new ReadKind is
    // not handled.
    switch (kind) {
    case ReadKind::Text: return Variant(platform::fromNarrow(delivered));
    case ReadKind::Bytes: return byteArrayValue(delivered);
    case ReadKind::Double: {
        double value = 0;
        // The string holds the raw bytes of the double. A different size, such as the empty string
        // used for NULL, leaves 0.
        if (delivered.size() == sizeof value) std::memcpy(&value, delivered.data(), sizeof value);
        return Variant(value);
    }
    case ReadKind::Integer: {
        int64_t value = 0;
        if (delivered.size() == sizeof value) std::memcpy(&value, delivered.data(), sizeof value);
        // The number is kept as a double or as an exact decimal, as numberOfInteger decides.
        const ColumnNumber n = numberOfInteger(value);
        return n.decimal ? decimalValue(decimalText(n.exact)) : Variant(n.number);
    }
    case ReadKind::Number: break;
    }
    // Only ReadKind::Number gets here: the delivered bytes are text still to be parsed.
    const ColumnNumber n = numberOfText(delivered);
    return n.decimal ? decimalValue(decimalText(n.exact)) : Variant(n.number);
}

// The component opens the query first, because the plain reader must fetch each column with the C
// type the component chose; only then are the bytes comparable.
TEST_P(DriverValues, EveryValueReadsAsAPlainReaderReadsIt) {
    for (const std::string& sql : queries(GetParam().name)) {
        SCOPED_TRACE(sql.substr(0, 80));
        auto set = open(rt::fromUtf8(sql));
        std::vector<ReadKind> kinds;
        std::vector<int16_t> cTypes;
        for (int32_t i = 1; i <= set->Columns()->Count(); ++i) {
            kinds.push_back(at(set, i)->readKind());
            cTypes.push_back(cTypeOf(kinds.back()));
        }
        const PlainReader::Result expected = plain->query(sql, cTypes);
        // Guards the indexing below. A set leaves out a column whose name repeats, so every query
        // needs a distinct alias for each column.
        ASSERT_EQ(set->Columns()->Count(), int32_t(expected.names.size()));
        for (const auto& row : expected.rows) {
            // Together with the Eof check after the loop this compares row counts: too few rows
            // stop here, extra ones fail there.
            ASSERT_FALSE(set->Eof());
            for (size_t i = 0; i < row.size(); ++i) {
                // A NULL becomes an empty string, which asRead turns into empty text, no bytes or
                // a zero.
                const std::string bytes = row[i].value_or("");
                const Variant value = at(set, int32_t(i + 1))->Value();
                const Variant want = asRead(kinds[i], bytes);
                EXPECT_TRUE(sameValue(value, want))
                    << expected.names[i] << " (type " << expected.types[i] << ", " << bytes.size()
                    << " bytes): read " << showValue(value) << ", expected " << showValue(want);
            }
            set->MoveNext();
        }
        EXPECT_TRUE(set->Eof());
        set->CloseStmt();
    }
}

// A driver added here also needs its own branch in kinds() and queries(), or it runs MariaDB's
// SQL.
INSTANTIATE_TEST_SUITE_P(RealDrivers, DriverValues, ::testing::Values(kSqlite, kPostgres, kMariadb), driverName);

}  // namespace
}  // namespace nuva::test
