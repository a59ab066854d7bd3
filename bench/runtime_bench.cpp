// The runtime's hot paths: VariantChangeType between text and numbers, Collection by key at
// scale, BSTR allocation, and the handle table's look-up from several threads at once.
#include <string>
#include <vector>

#include "autort/bstr.h"
#include "autort/collection.hpp"
#include "autort/variant.hpp"
#include "bench/harness.h"
#include "platform/handle_table.h"

namespace nuva::bench {
namespace {

rt::String number(int64_t value) { return rt::fromUtf8(std::to_string(value)); }

enum Conversion : int64_t { TextToDouble, TextToLong, DoubleToText, LongToText };

void BM_VariantChangeType(benchmark::State& state) {
    static const struct {
        const char* label;
        rt::Variant from;
        VARTYPE to;
    } kCases[] = {
        {"BSTR -> R8", rt::Variant(u"12345.678"), VT_R8},
        {"BSTR -> I4", rt::Variant(u"123456"), VT_I4},
        {"R8 -> BSTR", rt::Variant(12345.678), VT_BSTR},
        {"I4 -> BSTR", rt::Variant(int32_t(123456)), VT_BSTR},
    };
    const auto& c = kCases[state.range(0)];
    VARIANT out;
    VariantInit(&out);
    HRESULT hr = S_OK;
    measure(state, [&] {
        hr |= VariantChangeType(&out, &c.from, 0, c.to);
        VariantClear(&out);
    });
    if (FAILED(hr)) state.SkipWithError("VariantChangeType failed");
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(c.label);
}
NUVA_BENCHMARK(BM_VariantChangeType)->ArgName("case")->DenseRange(TextToDouble, LongToText);

void BM_BstrAllocFree(benchmark::State& state) {
    const std::u16string text(size_t(state.range(0)), u'x');
    measure(state, [&] {
        BSTR b = SysAllocStringLen(text.data(), UINT(text.size()));
        benchmark::DoNotOptimize(b);
        SysFreeString(b);
    });
    state.SetItemsProcessed(state.iterations());
}
NUVA_BENCHMARK(BM_BstrAllocFree)->ArgName("chars")->Arg(0)->Arg(16)->Arg(300);

// A collection of n items with keys "KEY0".."KEY<n-1>", values the positions.
rt::ComPtr<rt::Collection> filled(int64_t n) {
    auto c = rt::Collection::create();
    for (int64_t i = 0; i < n; ++i) c->Add(rt::Variant(int32_t(i)), u"key" + number(i));
    return c;
}

// Builds a whole keyed collection; per item, Add is amortised O(1).
void BM_CollectionAdd(benchmark::State& state) {
    const int64_t n = state.range(0);
    std::vector<rt::String> keys;
    for (int64_t i = 0; i < n; ++i) keys.push_back(u"key" + number(i));
    const rt::Variant item(int32_t(1));
    measure(state, [&] {
        auto c = rt::Collection::create();
        for (const auto& key : keys) c->Add(item, key);
    });
    state.SetItemsProcessed(state.iterations() * n);
}
NUVA_BENCHMARK(BM_CollectionAdd)->ArgName("items")->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// Item by key, in another letter case than it was added with, spread over the whole collection:
// the time per look-up must not grow with n.
void BM_CollectionItemByKey(benchmark::State& state) {
    const int64_t n = state.range(0);
    auto c = filled(n);
    std::vector<rt::Variant> keys;
    for (int64_t i = 0; i < 1000; ++i) keys.push_back(rt::Variant(u"KEY" + number(i * n / 1000)));
    size_t k = 0;
    measure(state, [&] {
        benchmark::DoNotOptimize(c->Item(keys[k]));
        k = k + 1 == keys.size() ? 0 : k + 1;
    });
    state.SetItemsProcessed(state.iterations());
}
NUVA_BENCHMARK(BM_CollectionItemByKey)->ArgName("items")->Arg(1000)->Arg(100000);

void BM_CollectionItemByPosition(benchmark::State& state) {
    const int64_t n = state.range(0);
    auto c = filled(n);
    std::vector<rt::Variant> positions;
    for (int64_t i = 0; i < 1000; ++i) positions.push_back(rt::Variant(int32_t(1 + i * n / 1000)));
    size_t k = 0;
    measure(state, [&] {
        benchmark::DoNotOptimize(c->Item(positions[k]));
        k = k + 1 == positions.size() ? 0 : k + 1;
    });
    state.SetItemsProcessed(state.iterations());
}
NUVA_BENCHMARK(BM_CollectionItemByPosition)->ArgName("items")->Arg(1000)->Arg(100000);

// Remove by key from the middle, then Add it back at the end: the size stays n. Removal moves
// the items behind it, so it grows with n.
void BM_CollectionRemoveByKey(benchmark::State& state) {
    const int64_t n = state.range(0);
    auto c = filled(n);
    std::vector<rt::String> keys;
    for (int64_t i = 0; i < 1000; ++i) keys.push_back(u"key" + number(n / 4 + i * n / 2000));
    size_t k = 0;
    const rt::Variant item(int32_t(1));
    measure(state, [&] {
        const rt::Variant key(keys[k]);
        c->Remove(key);
        c->Add(item, keys[k]);
        k = k + 1 == keys.size() ? 0 : k + 1;
    });
    state.SetItemsProcessed(state.iterations());
}
NUVA_BENCHMARK(BM_CollectionRemoveByKey)->ArgName("items")->Arg(1000)->Arg(100000);

// What every ODBC call does first: a number looked up under the table's one lock, from 1..8
// threads at once.
void BM_HandleTableFind(benchmark::State& state) {
    static int handles[16];
    static const odbc::dm::Api api{};
    auto& table = odbc::HandleTable::instance();
    const odbc::Handle number =
        table.add(odbc::HandleKind::Statement, &handles[state.thread_index()], 0, &api);
    measure(state, [&] { benchmark::DoNotOptimize(table.find(number, odbc::HandleKind::Statement, &api)); });
    table.remove(number);
    state.SetItemsProcessed(state.iterations());
}
NUVA_BENCHMARK(BM_HandleTableFind)->ThreadRange(1, 8)->UseRealTime();

}  // namespace
}  // namespace nuva::bench
