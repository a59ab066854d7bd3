/*
 * Gives benchmarks a throwaway SQLite file, reached through ODBC, and helpers that run SQL and
 * fill tables on a connection to it. The object owns only the temporary folder; each connect()
 * builds a fresh connection to the same bench.db inside it. Rows are generated by SQLite itself
 * from a recursive counter, so filling a table takes one statement, not one call per row.
 */
#include "bench/sqlite_database.h"

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "autort/error.hpp"
#include "autort/safearray.hpp"

namespace nuva::bench {

namespace {

rt::String driverName() {
    // The first variable that is set and not empty wins; an empty one counts as unset.
    for (const char* name : {"NUVA_BENCH_SQLITE_DRIVER", "NUVA_TEST_SQLITE_DRIVER"})
        if (const char* value = std::getenv(name); value && *value) return rt::fromUtf8(value);
    return u"SQLite3";
}

rt::String number(int value) { return rt::fromUtf8(std::to_string(value)); }

// SELECT x FROM (1..rows), as a common table expression.
rt::String counter(int rows) {
    // rows must be at least 1, because the starting SELECT 1 yields its row before the limit is
    // tested. With 3 it gives 1, 2, 3.
    return u"WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < " + number(rows) +
           u") ";
}

// A text of exactly `length` bytes that starts with the row number.
rt::String paddedText(int length) {
    // hex() doubles the blob, so the filler always covers the cut: for length 100, zeroblob(58)
    // gives 116 characters, and row 7 becomes "7-vvv…" cut to 100.
    return u"substr(x || '-' || replace(hex(zeroblob(" + number(length / 2 + 8) + u")), '0', 'v'), 1, " +
           number(length) + u")";
}

}  // namespace

SqliteDatabase::SqliteDatabase() {
    // mkdtemp replaces the X's in place, so the path must sit in a writable string.
    std::string pattern = (std::filesystem::temp_directory_path() / "nuva-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary folder");
    folder_ = pattern;
}

SqliteDatabase::~SqliteDatabase() {
    // The error_code overload reports a failed removal here instead of throwing out of the
    // destructor.
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

rt::String SqliteDatabase::connectionString() const {
    return u"DRIVER=" + driverName() + u";Database=" + rt::fromUtf8((folder_ / "bench.db").string());
}

rt::ComPtr<ODBCConnection> SqliteDatabase::connect() const {
    auto connection = rt::make<ODBCConnection>();
    connection->ConnectionStr(connectionString());
    try {
        connection->DoConnection();
    } catch (const rt::Error& e) {
        throw std::runtime_error(rt::toUtf8(e.description()) + " (is the SQLite driver " +
                                 rt::toUtf8(driverName()) +
                                 " registered? run through scripts/bench, which sets ODBCSYSINI)");
    }
    return connection;
}

void exec(ODBCConnection& connection, const rt::String& sql) {
    rt::String text = sql;
    connection.ExecDirect(text);
}

std::vector<rt::ComPtr<DataColumn>> columnsOf(DataSet& set) {
    std::vector<rt::ComPtr<DataColumn>> out;
    auto columns = set.Columns();
    // Columns are numbered from 1 while the vector starts at 0, so column 1 lands in out[0].
    for (int32_t i = 1; i <= columns->Count(); ++i)
        out.push_back(rt::implOf<DataColumn>(columns->at(i).toObject().get()));
    return out;
}

rt::Variant scalar(ODBCConnection& connection, const rt::String& sql) {
    const rt::SafeArray none = rt::SafeArray::ofVariants({});
    auto set = connection.OpenDataSet(sql, none.view());
    // The value is read before CloseStmt ends the statement; at(0) throws when the set has no
    // columns.
    rt::Variant value = columnsOf(*set).at(0)->Value();
    set->CloseStmt();
    return value;
}

void createMixedTable(ODBCConnection& connection, const rt::String& name, int rows, int longLength) {
    exec(connection, u"DROP TABLE IF EXISTS " + name);
    exec(connection, u"CREATE TABLE " + name + u" (id INTEGER, r REAL, s VARCHAR, l VARCHAR, n INTEGER)");
    // Row 3 gets r = 3.75 and s = 'name 3'; multiples of 1.25 stay exact in binary.
    exec(connection, u"INSERT INTO " + name + u" " + counter(rows) +
                         u"SELECT x, x * 1.25, 'name ' || x, " + paddedText(longLength) +
                         u", NULL FROM c");
}

void createTextTable(ODBCConnection& connection, const rt::String& name, int rows, int length) {
    exec(connection, u"DROP TABLE IF EXISTS " + name);
    exec(connection, u"CREATE TABLE " + name + u" (t VARCHAR)");
    exec(connection, u"INSERT INTO " + name + u" " + counter(rows) + u"SELECT " + paddedText(length) +
                         u" FROM c");
}

}  // namespace nuva::bench
