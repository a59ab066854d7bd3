// Values that a Double would change, read from real columns of the three servers: numbers beyond
// 15 significant digits as exact decimals, the special doubles and money as the doubles they are,
// binary columns as their bytes, GUIDs as text, MariaDB's BIT as 0 or 1. Each value is checked
// against the value the client put in and against what a plain ODBC reader gets for it, read the
// same way; FirstRow holds the same value, and a NULL reads as no text, no bytes or 0.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "platform/narrow_text.h"
#include "resultset/data_column.h"
#include "resultset/data_set.h"
#include "tests/resultset/column_values.h"
#include "tests/resultset/plain_reader.h"
#include "tests/resultset/real_drivers.h"

namespace nuva::test {
namespace {

using rt::String;
using rt::Variant;

struct Case {
    const char16_t* type;     // the column's type
    const char16_t* literal;  // the value the client put in, as SQL
    Variant value;            // what it reads as
};

// A decimal's text the way a DECIMAL shows it: no plus sign, no leading zeros, no zeros ending the
// fraction.
std::string normalized(std::string text) {
    bool negative = false;
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) negative = text[0] == '-', text.erase(0, 1);
    if (text.find('.') != std::string::npos) {
        while (text.back() == '0') text.pop_back();
        if (text.back() == '.') text.pop_back();
    }
    text.erase(0, std::min(text.find_first_not_of('0'), text.size() - 1));
    if (text[0] == '.') text.insert(0, "0");
    return (negative ? "-" : "") + text;
}

bool sameDouble(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// Whether the component's value is what the plain reader delivered, read as the component reads it.
bool agrees(ReadKind kind, const std::string& delivered, const Variant& value) {
    switch (kind) {
    case ReadKind::Text: return value.vt == VT_BSTR && rt::fromBstr(value.bstrVal) == platform::fromNarrow(delivered);
    case ReadKind::Bytes: return value.vt == (VT_ARRAY | VT_UI1) && bytesOf(value) == delivered;
    case ReadKind::Double: {
        double d = 0;
        std::memcpy(&d, delivered.data(), std::min(delivered.size(), sizeof d));
        return value.vt == VT_R8 && sameDouble(d, value.dblVal);
    }
    case ReadKind::Integer: {
        int64_t i = 0;
        std::memcpy(&i, delivered.data(), std::min(delivered.size(), sizeof i));
        if (value.vt == VT_DECIMAL) return decimalText(value.decVal) == std::to_string(i);
        return value.vt == VT_R8 && value.dblVal == double(i);
    }
    case ReadKind::Number: break;
    }
    if (value.vt == VT_DECIMAL) return decimalText(value.decVal) == normalized(delivered);
    if (value.vt != VT_R8) return false;
    std::string lower;
    for (char c : delivered) lower += char(std::tolower(static_cast<unsigned char>(c)));
    if (lower == "nan") return std::isnan(value.dblVal);
    if (lower == "inf" || lower == "infinity") return value.dblVal == std::numeric_limits<double>::infinity();
    if (lower == "-inf" || lower == "-infinity") return value.dblVal == -std::numeric_limits<double>::infinity();
    return value.dblVal == std::strtod(delivered.c_str(), nullptr);
}

class ExactValues : public RealDriverTest {
protected:
    void SetUp() override {
        RealDriverTest::SetUp();
        plain = std::make_unique<PlainReader>(rt::toUtf8(GetParam().connectionString(dir)));
    }

    // One table with a column per case, a row of the cases' values and a row of NULLs.
    void check(const std::vector<Case>& cases) {
        // Tests run at once in processes of their own, on the same servers.
        const std::string table = "exact_" + std::to_string(getpid()) + "_" + std::to_string(++tables);
        String columns, values, nulls;
        for (size_t i = 0; i < cases.size(); ++i) {
            const String name = u"c" + rt::fromUtf8(std::to_string(i));
            columns += u", " + name + u" " + cases[i].type;
            values += u", " + String(cases[i].literal);
            nulls += u", NULL";
        }
        plain->exec("CREATE TABLE " + table + " (id INTEGER" + rt::toUtf8(columns) + ")");
        plain->exec("INSERT INTO " + table + " VALUES (1" + rt::toUtf8(values) + ")");
        plain->exec("INSERT INTO " + table + " VALUES (2" + rt::toUtf8(nulls) + ")");
        const std::string sql = "SELECT * FROM " + table + " ORDER BY id";

        auto set = open(rt::fromUtf8(sql));
        ASSERT_EQ(set->Columns()->Count(), int32_t(cases.size() + 1));
        std::vector<ReadKind> kinds;
        std::vector<int16_t> cTypes;
        for (int32_t i = 1; i <= set->Columns()->Count(); ++i) {
            kinds.push_back(column(set, i)->readKind());
            cTypes.push_back(cTypeOf(kinds.back()));
        }
        const PlainReader::Result plainRows = plain->query(sql, cTypes);
        ASSERT_EQ(plainRows.rows.size(), 2u);
        for (size_t row = 0; row < 2; ++row, set->MoveNext()) {
            ASSERT_FALSE(set->Eof());
            for (size_t i = 0; i < cases.size(); ++i) {
                const Case& c = cases[i];
                SCOPED_TRACE(rt::toUtf8(String(c.type) + u" " + c.literal) + (row ? ", NULL" : ""));
                auto col = column(set, int32_t(i + 2));
                const Variant value = col->Value();
                const Variant expected = row == 0                            ? c.value
                                         : c.value.vt == VT_BSTR             ? Variant(u"")
                                         : c.value.vt == (VT_ARRAY | VT_UI1) ? byteArrayValue("")
                                                                             : Variant(0.0);
                EXPECT_TRUE(sameValue(value, expected))
                    << "read " << showValue(value) << ", expected " << showValue(expected);
                if (row == 0) {
                    EXPECT_TRUE(sameValue(col->FirstRow(), value)) << "FirstRow " << showValue(col->FirstRow());
                    const auto& delivered = plainRows.rows[row][i + 1];
                    ASSERT_TRUE(delivered.has_value());
                    EXPECT_TRUE(agrees(kinds[i + 1], *delivered, value))
                        << "read " << showValue(value) << ", the plain reader " << hexOf(delivered->substr(0, 40));
                }
            }
        }
        set->CloseStmt();
        plain->exec("DROP TABLE " + table);
    }

    static rt::ComPtr<DataColumn> column(const rt::ComPtr<DataSet>& set, int32_t position) {
        return rt::implOf<DataColumn>(set->Columns()->Item(Variant(position)).toObject().get());
    }

    std::unique_ptr<PlainReader> plain;
    int tables = 0;
};

Variant dec(const char* text) { return decimalValue(text); }
const double kInfinity = std::numeric_limits<double>::infinity();

// 15 significant digits stay a Double; 16, 19, 20, 28 and 29 are decimals where 96 bits and 28
// places hold them.
TEST_P(ExactValues, NumbersBeyondFifteenDigitsReadAsExactDecimals) {
    const std::string driver = GetParam().name;
    if (driver == "SQLite")
        check({
            {u"INTEGER", u"123456789012345", Variant(123456789012345.0)},
            {u"INTEGER", u"9007199254740993", dec("9007199254740993")},
            {u"INTEGER", u"-9223372036854775808", dec("-9223372036854775808")},
            {u"INTEGER", u"1000000000000000", dec("1000000000000000")},
            // Beyond 64 bits SQLite keeps a double, and its driver's text has 15 digits.
            {u"NUMERIC", u"'12345678901234567890'", Variant(1.23456789012346e19)},
        });
    if (driver == "PostgreSQL")
        check({
            {u"BIGINT", u"123456789012345", Variant(123456789012345.0)},
            {u"BIGINT", u"9007199254740993", dec("9007199254740993")},
            {u"BIGINT", u"-9223372036854775808", dec("-9223372036854775808")},
            {u"NUMERIC", u"18446744073709551615", dec("18446744073709551615")},
            {u"NUMERIC", u"1234567890123456789012345678", dec("1234567890123456789012345678")},
            {u"NUMERIC", u"12345678901234567890123456789", dec("12345678901234567890123456789")},
            {u"NUMERIC", u"99999999999999999999999999999", Variant(1e29)},
            {u"NUMERIC(38,10)", u"12345678.123456789", dec("12345678.123456789")},
            {u"NUMERIC(38,10)", u"-0.1234567891", Variant(-0.1234567891)},
            {u"NUMERIC(38,22)", u"-1.2345678901234567890123", dec("-1.2345678901234567890123")},
        });
    if (driver == "MariaDB")
        check({
            {u"BIGINT", u"123456789012345", Variant(123456789012345.0)},
            {u"BIGINT", u"9007199254740993", dec("9007199254740993")},
            {u"BIGINT", u"-9223372036854775808", dec("-9223372036854775808")},
            {u"BIGINT UNSIGNED", u"18446744073709551615", dec("18446744073709551615")},
            {u"DECIMAL(28,0)", u"1234567890123456789012345678", dec("1234567890123456789012345678")},
            {u"DECIMAL(29,0)", u"12345678901234567890123456789", dec("12345678901234567890123456789")},
            {u"DECIMAL(29,0)", u"-99999999999999999999999999999", Variant(-1e29)},
            {u"DECIMAL(38,10)", u"12345678.123456789", dec("12345678.123456789")},
            {u"DECIMAL(38,10)", u"-9007199254740993.5", dec("-9007199254740993.5")},
        });
}

TEST_P(ExactValues, FloatingColumnsReadTheDoubleTheValueIs) {
    const std::string driver = GetParam().name;
    if (driver == "SQLite")
        // SQLite's columns hold any text: the number their text gives (its driver writes a double
        // with 15 digits, so 0.1 + 0.2 reads 0.3).
        check({
            {u"DOUBLE", u"0.1", Variant(0.1)},
            {u"DOUBLE", u"1e308 * 10", Variant(kInfinity)},
            {u"DOUBLE", u"-1e308 * 10", Variant(-kInfinity)},
            {u"DOUBLE", u"'NaN'", Variant(std::nan(""))},
            {u"DOUBLE", u"0.1 + 0.2", Variant(0.3)},
            {u"FLOAT", u"'-infinity'", Variant(-kInfinity)},
        });
    if (driver == "PostgreSQL")
        check({
            {u"FLOAT8", u"'NaN'", Variant(std::nan(""))},
            {u"FLOAT8", u"'Infinity'", Variant(kInfinity)},
            {u"FLOAT8", u"'-Infinity'", Variant(-kInfinity)},
            {u"FLOAT8", u"0.1::float8 + 0.2::float8", Variant(0.1 + 0.2)},
            {u"FLOAT8", u"1.7976931348623157e308", Variant(1.7976931348623157e308)},
            {u"FLOAT8", u"4.9e-324", Variant(4.9e-324)},
            {u"MONEY", u"'$1,234,567.89'", Variant(1234567.89)},
            {u"MONEY", u"'-$5.00'", Variant(-5.0)},
            // Other numeric columns: the special values of their text.
            {u"REAL", u"'Infinity'", Variant(kInfinity)},
            {u"NUMERIC", u"'NaN'", Variant(std::nan(""))},
        });
    if (driver == "MariaDB")
        check({
            {u"DOUBLE", u"0.1", Variant(0.1)},
            {u"DOUBLE", u"0.1e0 + 0.2e0", Variant(0.1 + 0.2)},
            {u"DOUBLE", u"1.7976931348623157e308", Variant(1.7976931348623157e308)},
            {u"DOUBLE", u"-2.5e-300", Variant(-2.5e-300)},
            {u"FLOAT", u"1.5", Variant(1.5)},
        });
}

// A byte string of every byte value, NULs and high bytes among them.
std::string everyByte(size_t length) {
    std::string out;
    for (size_t i = 0; i < length; ++i) out += char((i * 7 + i / 256) % 256);
    return out;
}

String hexLiteral(const std::string& bytes, const std::string& driver) {
    const String hex = rt::fromUtf8(hexOf(bytes));
    if (driver == "PostgreSQL") return u"'\\x" + hex + u"'::bytea";
    return u"X'" + hex + u"'";
}

TEST_P(ExactValues, BinaryColumnsReadTheirBytes) {
    const std::string driver = GetParam().name;
    const std::string nul = std::string("\0\xff" "A", 3), longer = everyByte(300), longest = everyByte(70000);
    std::vector<std::pair<String, std::string>> literals = {{u"", nul}, {u"", longer}, {u"", longest}, {u"", ""}};
    std::vector<Case> cases;
    const char16_t* type = driver == "PostgreSQL" ? u"BYTEA" : driver == "MariaDB" ? u"LONGBLOB" : u"BLOB";
    std::vector<String> texts;  // the literals live as long as the cases
    for (const auto& [unused, bytes] : literals) texts.push_back(hexLiteral(bytes, driver));
    for (size_t i = 0; i < literals.size(); ++i) cases.push_back({type, texts[i].c_str(), byteArrayValue(literals[i].second)});
    if (driver == "MariaDB") {
        cases.push_back({u"VARBINARY(400)", texts[1].c_str(), byteArrayValue(longer)});
        cases.push_back({u"BINARY(4)", u"X'0001'", byteArrayValue(std::string("\0\1\0\0", 4))});
        cases.push_back({u"BIT(10)", u"b'1000000001'", byteArrayValue("\x02\x01")});
    }
    check(cases);
}

TEST_P(ExactValues, GuidsReadAsTextAndBitsAsZeroOrOne) {
    const std::string driver = GetParam().name;
    if (driver == "SQLite") check({{u"BIT", u"1", Variant(1.0)}, {u"BIT", u"0", Variant(0.0)}});
    if (driver == "PostgreSQL")
        // The driver writes a GUID in capitals.
        check({{u"UUID", u"'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11'", Variant(u"A0EEBC99-9C0B-4EF8-BB6D-6BB9BD380A11")}});
    if (driver == "MariaDB") check({{u"BIT(1)", u"b'1'", Variant(1.0)}, {u"BIT(1)", u"b'0'", Variant(0.0)}});
}

INSTANTIATE_TEST_SUITE_P(RealDrivers, ExactValues, ::testing::Values(kSqlite, kPostgres, kMariadb), driverName);

}  // namespace
}  // namespace nuva::test
