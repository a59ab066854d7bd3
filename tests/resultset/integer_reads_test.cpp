// Columns of the integer types that PostgreSQL and MariaDB send only as plain decimal integers are
// read as integers; every value must still be the number its text gives (a Double, a DECIMAL
// beyond 15 digits), as a plain ODBC reader reads the text. SQLite lets any column hold any text,
// so its columns keep reading text.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/driver_manager.h"
#include "resultset/data_column.h"
#include "resultset/data_set.h"
#include "resultset/column_number.h"
#include "tests/resultset/column_values.h"
#include "tests/resultset/plain_reader.h"
#include "tests/resultset/real_drivers.h"

namespace nuva::test {
namespace {

using rt::String;
using rt::Variant;
namespace dm = odbc::dm;

constexpr int16_t kCChar = 1;
constexpr int16_t kCSBigInt = -25;

// unixODBC with the target type of every SQLGetData and SQLBindCol written down: the type each
// column's values are read as, whether bound or read one by one. Installed before the connection
// is made, so that its handles belong to this table.
class RecordingDriverManager {
public:
    RecordingDriverManager() {
        seen_ = &types;
        api_.SQLGetData = &getData;
        api_.SQLBindCol = &bindCol;
        installed_ = std::make_unique<dm::ScopedApi>(api_);
    }
    ~RecordingDriverManager() { seen_ = nullptr; }

    std::vector<int16_t> types;

private:
    static dm::SQLRETURN getData(dm::SQLHANDLE stmt, dm::SQLUSMALLINT column, dm::SQLSMALLINT type,
                                 dm::SQLPOINTER buffer, dm::SQLLEN length, dm::SQLLEN* indicator) {
        if (seen_) seen_->push_back(type);
        return dm::unixOdbc().SQLGetData(stmt, column, type, buffer, length, indicator);
    }

    static dm::SQLRETURN bindCol(dm::SQLHANDLE stmt, dm::SQLUSMALLINT column, dm::SQLSMALLINT type,
                                 dm::SQLPOINTER cells, dm::SQLLEN width, dm::SQLLEN* indicators) {
        if (seen_) seen_->push_back(type);
        return dm::unixOdbc().SQLBindCol(stmt, column, type, cells, width, indicators);
    }

    static inline std::vector<int16_t>* seen_ = nullptr;
    dm::Api api_ = dm::unixOdbc();
    std::unique_ptr<dm::ScopedApi> installed_;
};

struct IntegerColumns {
    const char16_t* definition;  // the columns of the table
    std::vector<const char16_t*> rows;  // the values of each row
    bool readAsIntegers;  // every column is of a type read as an integer
};

std::vector<IntegerColumns> integerColumns(const std::string& driver) {
    if (driver == "PostgreSQL")
        return {{u"a SMALLINT, b INTEGER, c BIGINT",
                 {u"-32768, -2147483648, -9223372036854775808", u"32767, 2147483647, 9223372036854775807",
                  u"0, -1, 9007199254740993", u"NULL, NULL, NULL", u"7, 42, -9007199254740995"},
                 true}};
    if (driver == "MariaDB")
        return {{u"a TINYINT, b TINYINT UNSIGNED, c SMALLINT UNSIGNED, d MEDIUMINT, e INT UNSIGNED, "
                 u"f INT ZEROFILL, g INT",
                 {u"-128, 255, 65535, -8388608, 4294967295, 42, -2147483648", u"NULL, NULL, NULL, NULL, NULL, NULL, NULL",
                  u"0, 0, 0, 0, 0, 0, 2147483647"},
                 true},
                // BIGINT UNSIGNED goes beyond 64 signed bits: read as text.
                {u"a BIGINT UNSIGNED, b BIGINT", {u"18446744073709551615, -9223372036854775808"}, false}};
    // SQLite: an INTEGER column holds what it is given.
    return {{u"a INTEGER, b SMALLINT, c BIGINT", {u"'12abc', ' 7', 9223372036854775807", u"1.5, NULL, 'x'"}, false}};
}

// The recording table is made before the base's SetUp connects.
class IntegerReads : public RealDriverTest {
protected:
    void SetUp() override {
        RealDriverTest::SetUp();
        plain = std::make_unique<PlainReader>(rt::toUtf8(GetParam().connectionString(dir)));
    }
    // The connection's handles belong to the recording table, which goes before the connection.
    void TearDown() override { connection->CloseConnection(); }

    RecordingDriverManager recording;
    std::unique_ptr<PlainReader> plain;
};

TEST_P(IntegerReads, IntegerColumnsGiveTheNumberTheirTextGives) {
    int n = 0;
    for (const IntegerColumns& table : integerColumns(GetParam().name)) {
        SCOPED_TRACE(rt::toUtf8(table.definition));
        // A table of its own, which the plain reader's connection sees too.
        const std::string name = "integer_reads_" + std::to_string(++n);
        exec(u"CREATE TABLE " + rt::fromUtf8(name) + u" (id INTEGER, " + String(table.definition) + u")");
        for (size_t i = 0; i < table.rows.size(); ++i)
            exec(u"INSERT INTO " + rt::fromUtf8(name) + u" VALUES (" + rt::fromUtf8(std::to_string(i)) + u", " +
                 table.rows[i] + u")");
        const std::string sql = "SELECT * FROM " + name + " ORDER BY id";
        const PlainReader::Result expected = plain->query(sql);
        ASSERT_EQ(expected.rows.size(), table.rows.size());

        recording.types.clear();
        rt::SafeArray none = rt::SafeArray::ofVariants({});
        auto set = connection->OpenDataSet(rt::fromUtf8(sql), none.view());
        const size_t columns = expected.names.size();
        for (const auto& row : expected.rows) {
            ASSERT_FALSE(set->Eof());
            for (size_t i = 1; i < columns; ++i) {
                const Variant value =
                    rt::implOf<DataColumn>(set->Columns()->Item(Variant(int32_t(i + 1))).toObject().get())->Value();
                const std::string text = row[i].value_or("");
                const ColumnNumber n = numberOfText(text);
                const Variant want = n.decimal ? decimalValue(decimalText(n.exact)) : Variant(n.number);
                EXPECT_TRUE(sameValue(value, want)) << expected.names[i] << ": text [" << text << "] read "
                                                    << showValue(value);
            }
            set->MoveNext();
        }
        EXPECT_TRUE(set->Eof());
        set->CloseStmt();

        // The reads of each row (or the bindings, made once): the id column first, then the
        // others, each in one read.
        ASSERT_GE(recording.types.size(), columns);
        for (size_t i = 1; i < columns; ++i)
            EXPECT_EQ(recording.types[i], table.readAsIntegers ? kCSBigInt : kCChar) << expected.names[i];
        exec(u"DROP TABLE " + rt::fromUtf8(name));
    }
}

INSTANTIATE_TEST_SUITE_P(RealDrivers, IntegerReads, ::testing::Values(kSqlite, kPostgres, kMariadb), driverName);

}  // namespace
}  // namespace nuva::test
