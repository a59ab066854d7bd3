// The three real drivers as fixtures: one test body runs against SQLite, PostgreSQL and MariaDB.
// Each knows its connection string (from the test environment) and the bits of SQL that differ.
#pragma once

#include <clocale>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "autort/safearray.hpp"
#include "autort/string.hpp"
#include "autort/variant.hpp"
#include "connection/odbc_connection.h"
#include "tests/support/test_env.h"

namespace nuva::test {

struct RealDriver {
    const char* name;
    rt::String (*connectionString)(const TempDir&);
    // Identifier quotes, so that a name keeps its letter case.
    const char16_t* quote;
    // A column type whose values read as text (SQL_VARCHAR) and hold 10,000 bytes.
    const char16_t* longText;
    // A column type that reads as a number and can hold the text 12abc; none on PostgreSQL and
    // MariaDB, whose only types that hold such text are character and binary types.
    const char16_t* numericText;
    // Column types that report SQL_DATE, SQL_TIME and SQL_TIMESTAMP.
    const char16_t* date;
    const char16_t* time;
    const char16_t* timestamp;
};

inline rt::String sqliteConnection(const TempDir& dir) {
    return u"DRIVER=" + requireEnvText("NUVA_TEST_SQLITE_DRIVER") + u";Database=" +
           rt::fromUtf8((dir.path() / "test.db").string());
}
inline rt::String postgresConnection(const TempDir&) { return requireEnvText("NUVA_TEST_PG_CONNSTR"); }
inline rt::String mariadbConnection(const TempDir&) { return requireEnvText("NUVA_TEST_MARIADB_CONNSTR"); }

// Long text goes in the VARCHAR that each driver reports as SQL_VARCHAR (TEXT columns, reported
// as SQL_LONGVARCHAR, have tests of their own).
inline const RealDriver kSqlite{"SQLite", sqliteConnection, u"\"", u"VARCHAR", u"INTEGER",
                                u"DATE", u"TIME", u"TIMESTAMP"};
inline const RealDriver kPostgres{"PostgreSQL", postgresConnection, u"\"", u"VARCHAR", nullptr,
                                  u"DATE", u"TIME(0)", u"TIMESTAMP(0)"};
inline const RealDriver kMariadb{"MariaDB", mariadbConnection, u"`", u"VARCHAR(16000)", nullptr,
                                 u"DATE", u"TIME", u"DATETIME"};

inline std::string driverName(const ::testing::TestParamInfo<RealDriver>& info) { return info.param.name; }

// A connected connection per test, in a process whose locale has a UTF-8 codeset: unixODBC
// converts narrow calls for Unicode-only drivers (MariaDB's) with the locale's codeset. Param
// names the data source: its connectionString(dir).
template <class Param>
class ConnectedTest : public ::testing::TestWithParam<Param> {
protected:
    void SetUp() override {
        if (!std::setlocale(LC_ALL, "C.UTF-8") && !std::setlocale(LC_ALL, "en_US.UTF-8"))
            FAIL() << "no UTF-8 locale (C.UTF-8 or en_US.UTF-8) in this system";
        connection->ConnectionStr(this->GetParam().connectionString(dir));
        ASSERT_TRUE(connection->DoConnection());
    }

    void exec(const rt::String& sql) {
        rt::String text = sql;
        connection->ExecDirect(text);
    }

    rt::ComPtr<DataSet> open(const rt::String& sql, const std::vector<rt::Variant>& values = {}) {
        rt::SafeArray params = rt::SafeArray::ofVariants(values);
        return connection->OpenDataSet(sql, params.view());
    }

    TempDir dir;
    rt::ComPtr<ODBCConnection> connection = rt::make<ODBCConnection>();
};

class RealDriverTest : public ConnectedTest<RealDriver> {
protected:
    // The name in the driver's identifier quotes.
    rt::String quoted(const rt::String& name) const { return GetParam().quote + name + GetParam().quote; }
};

}  // namespace nuva::test
