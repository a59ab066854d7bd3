// A statement that the driver runs and reports with a warning (SQL_SUCCESS_WITH_INFO) has done its
// work: ExecDirect returns True and OpenDataSet its data set, on the real PostgreSQL (notices) and
// MariaDB (notes and warnings) drivers. Each PostgreSQL case first shows, on the driver manager
// directly, that the driver answers its probe with a warning, so that the case tests what it
// says. MariaDB's driver answers the server's notes and warnings with plain success; there the
// server's own count shows that the statement warned.
#include <clocale>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "autort/error.hpp"
#include "connection/odbc_connection.h"
#include "platform/handle_table.h"
#include "platform/odbc.h"
#include "resultset/data_column.h"
#include "resultset/data_set.h"
#include "tests/resultset/real_drivers.h"

namespace nuva::test {
namespace {

using rt::String;

struct Warned {
    // An idempotent statement that warns as sql does, run on the driver manager directly; none
    // where the driver reports no warning.
    const char16_t* probe;
    const char16_t* sql;
    // A query whose one value is 1 when the statement did its work once; none for a statement
    // that leaves nothing to count.
    const char16_t* doneOnce;
};

struct WarningSource {
    const char* name;
    String (*connectionString)(const TempDir&);
    std::vector<const char16_t*> setup;
    std::vector<Warned> statements;
    // A query that warns, and the text of its one value.
    Warned query;
    const char16_t* value;
    // A query whose one value is the number of warnings the server gave the last statement.
    const char16_t* warningCount;
};

class Warnings : public ConnectedTest<WarningSource> {
protected:
    void SetUp() override {
        ConnectedTest<WarningSource>::SetUp();
        for (const char16_t* sql : GetParam().setup) exec(sql);
    }

    // What the driver answers the statement with, on a statement of the connection's own.
    odbc::Return rawResult(const String& sql) {
        odbc::Statement statement;
        EXPECT_EQ(odbc::SQLAllocStmt(odbc::Handle(connection->ConectionID()), statement.slot()), odbc::SQL_SUCCESS);
        String text = sql;
        return odbc::SQLExecDirect(statement.get(), text);
    }

    void expectWarned(const Warned& w) {
        if (w.probe) {
            ASSERT_EQ(rawResult(w.probe), odbc::SQL_SUCCESS_WITH_INFO) << "the probe does not warn";
        }
    }
    void expectServerWarned() {
        if (GetParam().warningCount) {
            EXPECT_NE(single(GetParam().warningCount), u"0") << "the server gave no warning";
        }
    }

    String single(const String& sql) {
        auto set = open(sql);
        const String value = rt::implOf<DataColumn>(set->Columns()->at(1).toObject().get())->Value().toString();
        set->CloseStmt();
        return value;
    }
};

TEST_P(Warnings, AStatementThatWarnsSucceedsAndDoesItsWorkOnce) {
    for (const Warned& w : GetParam().statements) {
        SCOPED_TRACE(rt::toUtf8(w.sql));
        expectWarned(w);
        const size_t handles = odbc::HandleTable::instance().size();
        String sql = w.sql;
        EXPECT_TRUE(connection->ExecDirect(sql));
        EXPECT_EQ(odbc::HandleTable::instance().size(), handles) << "the statement was released";
        expectServerWarned();
        if (w.doneOnce) {
            EXPECT_EQ(single(w.doneOnce), u"1");
        }
    }
}

TEST_P(Warnings, AQueryThatWarnsGivesItsDataSet) {
    const Warned& w = GetParam().query;
    expectWarned(w);
    auto set = open(w.sql);
    EXPECT_FALSE(set->Eof());
    EXPECT_EQ(rt::implOf<DataColumn>(set->Columns()->at(1).toObject().get())->Value().toString(),
              GetParam().value);
    set->MoveNext();
    EXPECT_TRUE(set->Eof());
    set->CloseStmt();
    EXPECT_FALSE(connection->Busy());
    expectServerWarned();
}

String postgres(const TempDir& dir) { return postgresConnection(dir); }
String mariadb(const TempDir& dir) { return mariadbConnection(dir); }

const WarningSource kSources[] = {
    {"PostgreSQL",
     postgres,
     {u"CREATE TEMP TABLE w (id INTEGER, s TEXT)",
      u"CREATE FUNCTION pg_temp.noisy() RETURNS integer AS $$BEGIN RAISE NOTICE 'noisy'; RETURN 1; END$$ "
      u"LANGUAGE plpgsql",
      u"SET standard_conforming_strings = off"},
     {
         {u"DROP TABLE IF EXISTS nuva_never_there", u"DROP TABLE IF EXISTS nuva_never_there", nullptr},
         {u"CREATE TEMP TABLE IF NOT EXISTS w (id INTEGER, s TEXT)",
          u"CREATE TEMP TABLE IF NOT EXISTS w (id INTEGER, s TEXT)", nullptr},
         {u"DO $$BEGIN RAISE NOTICE 'nuva notice'; END$$",
          u"DO $$BEGIN INSERT INTO w VALUES (1, 'one'); RAISE NOTICE 'nuva notice'; END$$",
          u"SELECT count(*) FROM w WHERE id = 1"},
         // A backslash inside a plain literal while standard_conforming_strings is off.
         {u"SELECT 'a\\b'", u"INSERT INTO w VALUES (2, 'a\\b')", u"SELECT count(*) FROM w WHERE id = 2"},
     },
     {u"SELECT pg_temp.noisy() AS n", u"SELECT pg_temp.noisy() AS n", nullptr},
     u"1",
     nullptr},
    {"MariaDB",
     mariadb,
     {u"SET SESSION sql_mode = ''", u"CREATE TEMPORARY TABLE w (id INTEGER, s VARCHAR(3))",
},
     {
         {nullptr, u"DROP TABLE IF EXISTS nuva_never_there", nullptr},
         // A value cut to its column without strict mode.
         {nullptr, u"INSERT INTO w VALUES (1, 'abcdef')", u"SELECT count(*) FROM w WHERE id = 1 AND s = 'abc'"},
     },
     {nullptr, u"SELECT CAST('12abc' AS SIGNED) AS n", nullptr},
     u"12",
     u"SELECT @@warning_count"},
};

std::string sourceName(const ::testing::TestParamInfo<WarningSource>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(RealDrivers, Warnings, ::testing::ValuesIn(kSources), sourceName);

}  // namespace
}  // namespace nuva::test
