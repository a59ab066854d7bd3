// Calls across apartments: a property get and a 1,000-row scan through proxies of a connection
// that another thread owns (and serves in RtWaitForMultipleFds), beside the same calls made
// directly on a connection of the calling thread's own. Single round trips also report their
// median and 99th percentile over the run. NUVA.dll is registered with regsvr in a private
// registry and created by its programmatic identifier.
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "NUVA.h"
#include "autort/marshal.h"
#include "autort/safearray.hpp"
#include "autort/stdole2.h"
#include "autort/stream.h"
#include "bench/harness.h"
#include "bench/nuva_client.h"
#include "bench/sqlite_database.h"

namespace nuva::bench {
namespace {

constexpr int kRows = 1000;
const char16_t* const kQuery = u"SELECT id, r, s, l, n FROM mixed_1000";

// A new connection, connected.
rt::ComPtr<_ODBCConnection> connectedTo(const rt::String& connectionString) {
    rt::ComPtr<_ODBCConnection> c = newConnection();
    connect(*c, rt::Bstr(connectionString).get());
    return c;
}

// A thread that owns a connection and does nothing but serve calls.
class Owner {
public:
    explicit Owner(const rt::String& connectionString) : stop_(eventfd(0, EFD_CLOEXEC)) {
        std::promise<IStream*> marshaled;
        std::future<IStream*> ready = marshaled.get_future();
        thread_ = std::thread([&] {
            CoInitialize(nullptr);
            try {
                rt::ComPtr<_ODBCConnection> owned = connectedTo(connectionString);
                IStream* stream = nullptr;
                check(CoMarshalInterThreadInterfaceInStream(IID__ODBCConnection, owned.get(), &stream), "marshal");
                marshaled.set_value(stream);
            } catch (...) {
                marshaled.set_exception(std::current_exception());
            }
            DWORD index = 0;
            while (RtWaitForMultipleFds(0, INFINITE, 1, &stop_, &index) != S_OK) {
            }
            CoUninitialize();
        });
        check(CoGetInterfaceAndReleaseStream(ready.get(), IID__ODBCConnection, proxy.putVoid()), "unmarshal");
    }
    ~Owner() {
        proxy.reset();
        const uint64_t one = 1;
        if (write(stop_, &one, sizeof one) == sizeof one) thread_.join();
        else thread_.detach();
        close(stop_);
    }

    rt::ComPtr<_ODBCConnection> proxy;

private:
    int stop_;
    std::thread thread_;
};

struct Server {
    SqliteDatabase database;
    rt::ComPtr<_ODBCConnection> own;  // the benchmark thread's, for the direct calls
    std::unique_ptr<Owner> owner;

    Server() {
        registerPrivately(REGSVR_PATH, NUVA_DLL_PATH);
        check(CoInitialize(nullptr), "CoInitialize");
        createMixedTable(*database.connect(), u"mixed_1000", kRows, 300);
        own = connectedTo(database.connectionString());
        owner = std::make_unique<Owner>(database.connectionString());
    }
};

Server& server() {
    static Server s;
    return s;
}

// Times every call of the loop and reports the median and the 99th percentile besides the mean.
template <class Call>
void roundTrips(benchmark::State& state, Call&& call) {
    std::vector<double> samples;
    samples.reserve(1 << 20);
    using Clock = std::chrono::steady_clock;
    measure(state, [&] {
        const auto t0 = Clock::now();
        call();
        const auto t1 = Clock::now();
        if (samples.size() < samples.capacity())
            samples.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    });
    if (samples.empty()) return;
    std::sort(samples.begin(), samples.end());
    state.counters["median_us"] = samples[samples.size() / 2];
    state.counters["p99_us"] = samples[samples.size() * 99 / 100];
}

void propertyGet(benchmark::State& state, _ODBCConnection& connection) {
    LONG timeOut = 0;
    roundTrips(state, [&] { check(connection.get_TimeOut(&timeOut), "TimeOut"); });
}

void BM_PropertyGetDirect(benchmark::State& state) {
    try {
        propertyGet(state, *server().own);
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
    }
}
NUVA_BENCHMARK(BM_PropertyGetDirect);

void BM_PropertyGetProxy(benchmark::State& state) {
    try {
        propertyGet(state, *server().owner->proxy);
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
    }
}
NUVA_BENCHMARK(BM_PropertyGetProxy)->Unit(benchmark::kMicrosecond);

// The same get late bound: IDispatch::Invoke through the proxy.
void BM_PropertyGetLateProxy(benchmark::State& state) {
    try {
        IDispatch* connection = server().owner->proxy.get();
        rt::String name = u"TimeOut";
        LPOLESTR names[] = {name.data()};
        DISPID id = 0;
        check(connection->GetIDsOfNames(IID_NULL, names, 1, 0, &id), "GetIDsOfNames");
        DISPPARAMS none{nullptr, nullptr, 0, 0};
        rt::Variant result;
        roundTrips(state, [&] {
            check(connection->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, result.put(), nullptr, nullptr),
                  "Invoke");
        });
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
    }
}
NUVA_BENCHMARK(BM_PropertyGetLateProxy)->Unit(benchmark::kMicrosecond);

// OpenDataSet, every column's Value of every row with EOF and MoveNext, CloseStmt: through a
// proxy each of these is a round trip (6 a row for the 5 columns, plus one for MoveNext).
int64_t scan(_ODBCConnection& connection) {
    auto set = openDataSet(connection, rt::Bstr(kQuery).get());
    return readHeldColumns(*set, columnsOf(*set));
}

void scanBenchmark(benchmark::State& state, _ODBCConnection& connection) {
    int64_t rows = 0;
    measure(state, [&] { rows = scan(connection); });
    if (rows != kRows) state.SkipWithError(("read " + std::to_string(rows) + " rows").c_str());
    state.SetItemsProcessed(state.iterations() * rows);
}

void BM_ScanDirect(benchmark::State& state) {
    try {
        scanBenchmark(state, *server().own);
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
    }
}
NUVA_BENCHMARK(BM_ScanDirect)->Unit(benchmark::kMillisecond);

void BM_ScanProxy(benchmark::State& state) {
    try {
        scanBenchmark(state, *server().owner->proxy);
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
    }
}
NUVA_BENCHMARK(BM_ScanProxy)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace nuva::bench
