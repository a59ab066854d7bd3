// OpenDataSet's placeholder fill: each "?" takes the text of the next value. renderValue alone per
// kind of value, then whole OpenDataSet calls with 0, 10 and 200 placeholders over the null driver
// (fill, conversion for the driver, an empty result) and on SQLite.
#include <stdexcept>
#include <string>
#include <vector>

#include "autort/safearray.hpp"
#include "bench/harness.h"
#include "bench/null_driver.h"
#include "bench/sqlite_database.h"
#include "connection/value_rendering.h"

namespace nuva::bench {
namespace {

enum Kind : int64_t { Numbers, Texts, Dates, Mixed };
const char* kindName(int64_t kind) {
    switch (kind) {
    case Numbers: return "numbers";
    case Texts: return "text with quotes";
    case Dates: return "dates";
    default: return "mixed";
    }
}

rt::Variant dateValue(double date) {
    rt::Variant v;
    v.vt = VT_DATE;
    v.date = date;
    return v;
}

// The i-th value of a kind: numbers alternate whole and fractional, texts carry quotes.
rt::Variant valueOf(int64_t kind, int i) {
    switch (kind == Mixed ? i % 3 : kind) {
    case Numbers: return i % 2 ? rt::Variant(int32_t(1000 + i)) : rt::Variant(1234.5678 + i);
    case Texts: return rt::Variant(u"O'Brien's \"quoted\" value " + rt::fromUtf8(std::to_string(i)));
    default: return dateValue(45000.5 + i);  // 2023-03-15 12:00:00 and on
    }
}

std::vector<rt::Variant> valuesOf(int64_t kind, int count) {
    std::vector<rt::Variant> values;
    for (int i = 0; i < count; ++i) values.push_back(valueOf(kind, i));
    return values;
}

// SELECT ... WHERE rowid IN (?, ?, ...) with `count` placeholders (none: a plain condition).
rt::String queryWith(int count) {
    rt::String sql = u"SELECT id FROM mixed_300 WHERE rowid ";
    if (count == 0) return sql + u"= 1";
    sql += u"IN (";
    for (int i = 0; i < count; ++i) sql += i ? u", ?" : u"?";
    return sql + u")";
}

void BM_RenderValue(benchmark::State& state) {
    const rt::Variant value = valueOf(state.range(0), 1);
    const rt::Variant fractional = valueOf(state.range(0), 0);
    const LiteralRules rules;
    measure(state, [&] {
        benchmark::DoNotOptimize(renderValue(value, rules));
        benchmark::DoNotOptimize(renderValue(fractional, rules));
    });
    state.SetItemsProcessed(state.iterations() * 2);
    state.SetLabel(kindName(state.range(0)));
}
NUVA_BENCHMARK(BM_RenderValue)->ArgName("kind")->DenseRange(Numbers, Dates);

// Text that spells a number goes out as the number.
void BM_RenderNumericText(benchmark::State& state) {
    const rt::Variant value(u"  -12345.678  ");
    const LiteralRules rules;
    measure(state, [&] { benchmark::DoNotOptimize(renderValue(value, rules)); });
    state.SetItemsProcessed(state.iterations());
}
NUVA_BENCHMARK(BM_RenderNumericText);

void BM_OpenDataSetFill(benchmark::State& state) {
    const int count = int(state.range(0));
    NullDriver driver({{"id", 4, "1"}}, 0);
    auto connection = rt::make<ODBCConnection>();
    connection->ConnectionStr(u"DRIVER=Null");
    connection->DoConnection();
    const rt::SafeArray values = rt::SafeArray::ofVariants(valuesOf(state.range(1), count));
    const rt::String sql = queryWith(count);
    ageHandleTable();
    measure(state, [&] {
        auto set = connection->OpenDataSet(sql, values.view());
        set->CloseStmt();
    });
    state.SetItemsProcessed(state.iterations() * count);
    state.counters["sql_bytes"] = driver.lastExecLength();
    state.SetLabel(kindName(state.range(1)));
    connection->CloseConnection();
}
NUVA_BENCHMARK(BM_OpenDataSetFill)
    ->ArgNames({"placeholders", "kind"})
    ->ArgsProduct({{0, 10, 200}, {Numbers, Texts, Dates, Mixed}})
    ->Unit(benchmark::kMicrosecond);

// The same on SQLite, which parses and plans the filled text.
void BM_OpenDataSetFillSqlite(benchmark::State& state) {
    try {
        static SqliteDatabase database;
        static rt::ComPtr<ODBCConnection> connection = [] {
            auto c = database.connect();
            createMixedTable(*c, u"mixed_300", 1000, 300);
            return c;
        }();
        const int count = int(state.range(0));
        const rt::SafeArray values = rt::SafeArray::ofVariants(valuesOf(Mixed, count));
        const rt::String sql = queryWith(count);
        ageHandleTable();
        measure(state, [&] {
            auto set = connection->OpenDataSet(sql, values.view());
            set->CloseStmt();
        });
        state.SetItemsProcessed(state.iterations() * count);
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
    }
}
NUVA_BENCHMARK(BM_OpenDataSetFillSqlite)->ArgName("placeholders")->Arg(0)->Arg(10)->Arg(200)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace nuva::bench
