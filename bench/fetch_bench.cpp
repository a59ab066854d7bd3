// Fetch throughput: OpenDataSet, then MoveNext to the end reading every column's Value, then
// CloseStmt; one iteration is one whole scan of 10,000 rows. On real SQLite (what a client sees)
// and on the null driver (the component's own share of it).
#include <stdexcept>
#include <string>

#include "autort/safearray.hpp"
#include "bench/harness.h"
#include "bench/null_driver.h"
#include "bench/sqlite_database.h"

namespace nuva::bench {
namespace {

constexpr int kRows = 10000;

// Reads every column's Value of every row, as a client's loop does; the rows read.
int64_t readToEnd(DataSet& set, const std::vector<rt::ComPtr<DataColumn>>& columns) {
    int64_t rows = 0;
    for (; !set.Eof(); set.MoveNext()) {
        for (const auto& column : columns) {
            rt::Variant value = column->Value();
            benchmark::DoNotOptimize(value.bstrVal);
        }
        ++rows;
    }
    return rows;
}

int64_t scan(ODBCConnection& connection, const rt::String& sql) {
    const rt::SafeArray none = rt::SafeArray::ofVariants({});
    auto set = connection.OpenDataSet(sql, none.view());
    const int64_t rows = readToEnd(*set, columnsOf(*set));
    set->CloseStmt();
    return rows;
}

rt::String number(int64_t value) { return rt::fromUtf8(std::to_string(value)); }

// One database for the whole run; tables are made the first time a benchmark asks for them.
struct Shared {
    SqliteDatabase database;
    rt::ComPtr<ODBCConnection> connection = database.connect();
};

Shared& shared() {
    static Shared s;
    return s;
}

// The table's name, created on first use, and the bytes of text one scan delivers.
struct Table {
    rt::String select;
    int64_t bytes;
};

Table mixedTable(int longLength) {
    ODBCConnection& c = *shared().connection;
    const rt::String name = u"mixed_" + number(longLength);
    if (scalar(c, u"SELECT count(*) FROM sqlite_master WHERE name = '" + name + u"'").toInt32() == 0)
        createMixedTable(c, name, kRows, longLength);
    const double bytes =
        scalar(c, u"SELECT total(length(id) + length(r) + length(s) + length(l)) FROM " + name).toDouble();
    return {u"SELECT id, r, s, l, n FROM " + name, int64_t(bytes)};
}

Table textTable(int length) {
    ODBCConnection& c = *shared().connection;
    const rt::String name = u"text_" + number(length);
    if (scalar(c, u"SELECT count(*) FROM sqlite_master WHERE name = '" + name + u"'").toInt32() == 0)
        createTextTable(c, name, kRows, length);
    return {u"SELECT t FROM " + name, int64_t(length) * kRows};
}

void runScan(benchmark::State& state, const Table& table) {
    ODBCConnection& connection = *shared().connection;
    int64_t rows = 0;
    ageHandleTable();
    measure(state, [&] { rows = scan(connection, table.select); });
    if (rows != kRows) state.SkipWithError(("read " + std::to_string(rows) + " rows").c_str());
    state.SetItemsProcessed(state.iterations() * rows);
    state.SetBytesProcessed(state.iterations() * table.bytes);
}

// Integer, real, short text, a text of range(0) bytes, NULL. 254 bytes come in the first read;
// longer values take further reads.
void BM_FetchSqlite(benchmark::State& state) {
    try {
        runScan(state, mixedTable(int(state.range(0))));
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
    }
}
NUVA_BENCHMARK(BM_FetchSqlite)->ArgName("long_text_bytes")->Arg(200)->Arg(300)->Unit(benchmark::kMillisecond);

// One text column of range(0) bytes: where the long-value path starts and what it costs.
void BM_FetchSqliteText(benchmark::State& state) {
    try {
        runScan(state, textTable(int(state.range(0))));
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
    }
}
NUVA_BENCHMARK(BM_FetchSqliteText)
    ->ArgName("bytes")
    ->Arg(16)
    ->Arg(254)
    ->Arg(255)
    ->Arg(300)
    ->Arg(4000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond);

// The mixed row over the null driver: the component's own cost per row.
void BM_FetchNullDriver(benchmark::State& state) {
    const std::string longText(size_t(state.range(0)), 'v');
    NullDriver driver({{"id", 4, "12345"},
                       {"r", 8, "15431.25"},
                       {"s", 12, "name 12345"},
                       {"l", 12, longText},
                       {"n", 4, std::nullopt}},
                      kRows);
    auto connection = rt::make<ODBCConnection>();
    connection->ConnectionStr(u"DRIVER=Null");
    connection->DoConnection();
    int64_t rows = 0;
    ageHandleTable();
    measure(state, [&] { rows = scan(*connection, u"SELECT id, r, s, l, n FROM mixed"); });
    if (rows != kRows) state.SkipWithError(("read " + std::to_string(rows) + " rows").c_str());
    state.SetItemsProcessed(state.iterations() * rows);
    state.SetBytesProcessed(driver.takeServedBytes());
    connection->CloseConnection();
}
NUVA_BENCHMARK(BM_FetchNullDriver)->ArgName("long_text_bytes")->Arg(200)->Arg(300)->Unit(benchmark::kMillisecond);

// What one query costs apart from its rows: open on the first row, read it, close.
void BM_OpenCloseSqlite(benchmark::State& state) {
    try {
        const Table table = mixedTable(300);
        ODBCConnection& connection = *shared().connection;
        const rt::String sql = table.select + u" WHERE rowid = 1";
        ageHandleTable();
        measure(state, [&] { benchmark::DoNotOptimize(scan(connection, sql)); });
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
    }
}
NUVA_BENCHMARK(BM_OpenCloseSqlite)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace nuva::bench
