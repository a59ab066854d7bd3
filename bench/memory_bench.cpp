// Memory: heap traffic per fetched row, the peak heap and resident set of the 10,000-row loop, and
// whether 10,000 open/close cycles leave anything behind. Every allocation of the process is
// counted (counting_malloc.cpp), the SQLite driver's included.
#include <stdexcept>
#include <string>

#include "autort/safearray.hpp"
#include "bench/counting_malloc.h"
#include "bench/harness.h"
#include "bench/null_driver.h"
#include "bench/sqlite_database.h"

namespace nuva::bench {
namespace {

constexpr int kRows = 10000;

// Google Benchmark's own allocation report (allocs_per_iter, max_bytes_used in the JSON).
class HeapReport : public benchmark::MemoryManager {
public:
    void Start() override {
        resetPeak();
        start_ = heapCounts();
    }
    void Stop(Result& result) override {
        const HeapCounts end = heapCounts();
        result.num_allocs = end.allocations - start_.allocations;
        result.max_bytes_used = end.peakLiveBytes - start_.liveBytes;
        result.total_allocated_bytes = end.allocatedBytes - start_.allocatedBytes;
        result.net_heap_growth = end.liveBytes - start_.liveBytes;
    }
    void Stop(Result* result) override { Stop(*result); }

private:
    HeapCounts start_;
};

const bool registered = [] {
    static HeapReport report;
    benchmark::RegisterMemoryManager(&report);
    return true;
}();

int64_t scan(ODBCConnection& connection, const rt::String& sql) {
    const rt::SafeArray none = rt::SafeArray::ofVariants({});
    auto set = connection.OpenDataSet(sql, none.view());
    const auto columns = columnsOf(*set);
    int64_t rows = 0;
    for (; !set->Eof(); set->MoveNext()) {
        for (const auto& column : columns) {
            rt::Variant value = column->Value();
            benchmark::DoNotOptimize(value.bstrVal);
        }
        ++rows;
    }
    set->CloseStmt();
    return rows;
}

struct Shared {
    SqliteDatabase database;
    rt::ComPtr<ODBCConnection> connection = database.connect();
    Shared() { createMixedTable(*connection, u"mixed_300", kRows, 300); }
};

Shared& shared() {
    static Shared s;
    return s;
}

// Per row: allocations and bytes; for the loop: the heap's peak above its level at the start,
// and the process's peak resident set.
void reportScan(benchmark::State& state, const HeapCounts& before, const HeapCounts& after, int64_t rows) {
    const double total = double(state.iterations()) * double(rows);
    state.counters["allocs_per_row"] = double(after.allocations - before.allocations) / total;
    state.counters["bytes_per_row"] = double(after.allocatedBytes - before.allocatedBytes) / total;
    state.counters["peak_heap_bytes"] = double(after.peakLiveBytes - before.liveBytes);
    state.counters["peak_rss_bytes"] = double(peakResidentBytes());
    state.SetItemsProcessed(int64_t(total));
}

void BM_FetchMemorySqlite(benchmark::State& state) {
    try {
        ODBCConnection& connection = *shared().connection;
        ageHandleTable();
        int64_t rows = 0;
        resetPeak();
        const HeapCounts before = heapCounts();
        measure(state, [&] { rows = scan(connection, u"SELECT id, r, s, l, n FROM mixed_300"); });
        reportScan(state, before, heapCounts(), rows);
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
    }
}
NUVA_BENCHMARK(BM_FetchMemorySqlite)->Unit(benchmark::kMillisecond);

// The component's own share: the same row over the null driver.
void BM_FetchMemoryNullDriver(benchmark::State& state) {
    NullDriver driver({{"id", 4, "12345"},
                       {"r", 8, "15431.25"},
                       {"s", 12, "name 12345"},
                       {"l", 12, std::string(300, 'v')},
                       {"n", 4, std::nullopt}},
                      kRows);
    auto connection = rt::make<ODBCConnection>();
    connection->ConnectionStr(u"DRIVER=Null");
    connection->DoConnection();
    ageHandleTable();
    int64_t rows = 0;
    resetPeak();
    const HeapCounts before = heapCounts();
    measure(state, [&] { rows = scan(*connection, u"SELECT id, r, s, l, n FROM mixed"); });
    reportScan(state, before, heapCounts(), rows);
    connection->CloseConnection();
}
NUVA_BENCHMARK(BM_FetchMemoryNullDriver)->Unit(benchmark::kMillisecond);

// 10,000 cycles of OpenDataSet (on the first row), reading it, CloseStmt. After a first round has
// brought every cache and pool to its size, another 10,000 cycles must leave the heap and the
// resident set where they were.
void BM_OpenCloseCycles(benchmark::State& state) {
    try {
        ODBCConnection& connection = *shared().connection;
        const rt::String sql = u"SELECT id, r, s, l, n FROM mixed_300 WHERE rowid = 1";
        const auto cycles = [&] {
            for (int i = 0; i < 10000; ++i) scan(connection, sql);
        };
        cycles();
        const int64_t heapBefore = heapCounts().liveBytes;
        const int64_t rssBefore = residentBytes();
        measure(state, cycles);
        state.counters["heap_growth_bytes"] = double(heapCounts().liveBytes - heapBefore);
        state.counters["rss_growth_bytes"] = double(residentBytes() - rssBefore);
        state.SetItemsProcessed(state.iterations() * 10000);
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
    }
}
NUVA_BENCHMARK(BM_OpenCloseCycles)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace nuva::bench
