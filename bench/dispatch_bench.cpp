// The cost of dispatch: the same 10,000-row fetch loop through NUVA.dll bound early (vtables of
// the ABI header) and late (IDispatch::Invoke with member ids looked up once), beside the natural
// C++ loop; then single calls that never reach the driver (EOF, Value), each way. NUVA.dll is
// registered with regsvr in a private registry and created by its programmatic identifier.
#include <stdexcept>
#include <string>
#include <vector>

#include "NUVA.h"
#include "autort/com.h"
#include "autort/safearray.hpp"
#include "bench/harness.h"
#include "bench/nuva_client.h"
#include "bench/sqlite_database.h"

namespace nuva::bench {
namespace {

constexpr int kRows = 10000;
// The table name must match the one Server creates, and OpenSet picks a column by its place in
// this list.
const char16_t* const kQuery = u"SELECT id, r, s, l, n FROM mixed_300";

// NUVA.dll registered and a connection to the benchmark's database, for the whole run.
struct Server {
    // Declared before connection and so destroyed after it: the database outlives the COM
    // connection that uses it.
    SqliteDatabase database;
    rt::ComPtr<_ODBCConnection> connection;

    Server() {
        // Registration comes first, because newConnection finds the class by its programmatic
        // identifier, and COM must be initialized before the object is created.
        registerPrivately(REGSVR_PATH, NUVA_DLL_PATH);
        check(CoInitialize(nullptr), "CoInitialize");

        createMixedTable(*database.connect(), u"mixed_300", kRows, 300);

        connection = newConnection();
        connect(*connection, rt::Bstr(database.connectionString()).get());
    }
};

Server& server() {
    // Built by the first benchmark that asks. If the constructor throws, the static stays unbuilt:
    // that benchmark is skipped with the message and the next call tries again.
    static Server s;
    return s;
}

// Early: every call through the interface's vtable.
int64_t scanEarly(_ODBCConnection& connection) {
    auto set = openDataSet(connection, rt::Bstr(kQuery).get());
    return readHeldColumns(*set, columnsOf(*set));
}

// Late: member ids looked up once per process, then only Invoke.
struct Late {
    // Ids found on one object serve others of the same class, so scans over later sets and columns
    // reuse them.
    DISPID openDataSet, eof, moveNext, closeStmt, columns, count, value;

    static DISPID idOf(IDispatch* object, const char16_t* name) {
        // GetIDsOfNames takes non-const strings, hence a copy with a writable buffer.
        rt::String text = name;
        LPOLESTR names[] = {text.data()};
        DISPID id = 0;
        check(object->GetIDsOfNames(IID_NULL, names, 1, 0, &id), "GetIDsOfNames");
        return id;
    }

    static rt::Variant invoke(IDispatch* object, DISPID id, WORD flags, std::vector<rt::Variant> args = {}) {
        // Invoke reads arguments last to first, so a call with two would need args reversed; a
        // property put would also need a named argument.
        DISPPARAMS params{args.data(), nullptr, UINT(args.size()), 0};  // one argument at most here
        rt::Variant result;
        EXCEPINFO excep{};
        check(object->Invoke(id, IID_NULL, 0, flags, &params, result.put(), &excep, nullptr), "Invoke");
        return result;
    }
};

const Late& lateIds() {
    // Runs once. A one-row query is enough to reach a set, its column collection and a column,
    // whose ids cannot be asked of the connection.
    static const Late ids = [] {
        IDispatch* connection = server().connection.get();
        Late l{};
        l.openDataSet = Late::idOf(connection, u"OpenDataSet");
        auto set = openDataSet(*server().connection, rt::Bstr(u"SELECT 1 AS one").get());
        rt::ComPtr<Collection> columns;
        check(set->get_Columns(columns.put()), "Columns");
        rt::Variant column;
        // Items are numbered from 1.
        check(columns->get_Item(rt::Variant(int32_t(1)), column.put()), "Item");
        l.eof = Late::idOf(set.get(), u"EOF");
        l.moveNext = Late::idOf(set.get(), u"MoveNext");
        l.closeStmt = Late::idOf(set.get(), u"CloseStmt");
        l.columns = Late::idOf(set.get(), u"Columns");
        l.count = Late::idOf(columns.get(), u"Count");
        l.value = Late::idOf(column.toObject().as<IDispatch>().get(), u"Value");
        set->CloseStmt();
        return l;
    }();
    return ids;
}

// Walks the whole result through Invoke alone. Columns are fetched once, before the rows, so with
// the five columns of kQuery and 10,000 rows the loop makes 10,001 EOF calls, 50,000 Value calls
// and 10,000 MoveNext calls, 70,001 together.
int64_t scanLate(IDispatch* connection, const Late& id) {
    rt::ComPtr<IDispatch> set =
        Late::invoke(connection, id.openDataSet, DISPATCH_METHOD, {rt::Variant(kQuery)}).toObject().as<IDispatch>();
    rt::ComPtr<IDispatch> columns =
        Late::invoke(set.get(), id.columns, DISPATCH_PROPERTYGET).toObject().as<IDispatch>();
    const int32_t count = Late::invoke(columns.get(), id.count, DISPATCH_PROPERTYGET).toInt32();
    std::vector<rt::ComPtr<IDispatch>> cols;
    // The default member may be a property or a method, so both flags are passed.
    for (int32_t i = 1; i <= count; ++i)
        cols.push_back(Late::invoke(columns.get(), DISPID_VALUE, DISPATCH_PROPERTYGET | DISPATCH_METHOD,
                                    {rt::Variant(i)})
                           .toObject()
                           .as<IDispatch>());
    int64_t rows = 0;
    // boolVal is read without conversion, which relies on EOF coming back as VT_BOOL.
    while (Late::invoke(set.get(), id.eof, DISPATCH_PROPERTYGET).boolVal == VARIANT_FALSE) {
        for (const auto& column : cols) benchmark::DoNotOptimize(Late::invoke(column.get(), id.value, DISPATCH_PROPERTYGET));
        Late::invoke(set.get(), id.moveNext, DISPATCH_METHOD);
        ++rows;
    }
    Late::invoke(set.get(), id.closeStmt, DISPATCH_METHOD);
    return rows;
}

// rows is the count of the last scan. A scan that stops early would look fast, so a count other
// than kRows marks the run as an error. Items are rows, which makes the reported rate rows per
// second.
void finish(benchmark::State& state, int64_t rows) {
    if (rows != kRows) state.SkipWithError(("read " + std::to_string(rows) + " rows").c_str());
    state.SetItemsProcessed(state.iterations() * rows);
}

void BM_FetchEarlyBound(benchmark::State& state) {
    try {
        _ODBCConnection& connection = *server().connection;
        int64_t rows = 0;
        measure(state, [&] { rows = scanEarly(connection); });
        finish(state, rows);
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
    }
}
NUVA_BENCHMARK(BM_FetchEarlyBound)->Unit(benchmark::kMillisecond);

void BM_FetchLateBound(benchmark::State& state) {
    try {
        IDispatch* connection = server().connection.get();
        // Fetched before measure, so the lookup is not timed.
        const Late& ids = lateIds();
        int64_t rows = 0;
        measure(state, [&] { rows = scanLate(connection, ids); });
        finish(state, rows);
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
    }
}
NUVA_BENCHMARK(BM_FetchLateBound)->Unit(benchmark::kMillisecond);

// The same loop on the component's C++ classes, no ABI in between.
void BM_FetchNative(benchmark::State& state) {
    try {
        server();
        // server() has finished by now, so its static is destroyed after the connection below,
        // which still needs the database.
        static SqliteDatabase* database = &server().database;
        static auto connection = database->connect();
        int64_t rows = 0;
        const rt::SafeArray none = rt::SafeArray::ofVariants({});
        measure(state, [&] {
            auto set = connection->OpenDataSet(kQuery, none.view());
            const auto columns = columnsOf(*set);
            // Reset for each scan, because the body runs repeatedly: two scans would otherwise add
            // up to 20,000 and fail the check in finish.
            rows = 0;
            for (; !set->Eof(); set->MoveNext()) {
                for (const auto& column : columns) benchmark::DoNotOptimize(column->Value());
                ++rows;
            }
            set->CloseStmt();
        });
        finish(state, rows);
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
    }
}
NUVA_BENCHMARK(BM_FetchNative)->Unit(benchmark::kMillisecond);

// One call each way on an open set; neither reaches the driver.
struct OpenSet {
    rt::ComPtr<_DataSet> set;
    rt::ComPtr<_DataColumn> column;  // the 300-byte text
    OpenSet() {
        set = openDataSet(*server().connection, rt::Bstr(kQuery).get());
        // Position 3, counted from zero in id, r, s, l, n, is l.
        column = columnsOf(*set).at(3);
    }
    // Closes the statement while the set is still referenced; the members are released after this
    // body.
    ~OpenSet() { set->CloseStmt(); }
};

void BM_CallEofEarly(benchmark::State& state) {
    try {
        OpenSet open;
        VARIANT_BOOL eof = VARIANT_FALSE;
        // The set stays on its first row, so the answer is the same on each pass.
        measure(state, [&] { open.set->get_EOF(&eof); });
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
    }
}
NUVA_BENCHMARK(BM_CallEofEarly);

void BM_CallEofLate(benchmark::State& state) {
    try {
        const Late& ids = lateIds();
        OpenSet open;
        IDispatch* set = open.set.get();
        DISPPARAMS none{nullptr, nullptr, 0, 0};
        VARIANT result;
        VariantInit(&result);
        measure(state, [&] {
            // The null pointers decline exception details and the index of a bad argument.
            set->Invoke(ids.eof, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr);
            VariantClear(&result);
        });
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
    }
}
NUVA_BENCHMARK(BM_CallEofLate);

void BM_CallValueEarly(benchmark::State& state) {
    try {
        OpenSet open;
        VARIANT value;
        VariantInit(&value);
        measure(state, [&] {
            open.column->get_Value(&value);
            // The caller owns the returned text, so it is freed on each pass, within the timing;
            // without this the loop would leak a string per call.
            VariantClear(&value);
        });
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
    }
}
NUVA_BENCHMARK(BM_CallValueEarly);

void BM_CallValueLate(benchmark::State& state) {
    try {
        const Late& ids = lateIds();
        OpenSet open;
        IDispatch* column = open.column.get();
        DISPPARAMS none{nullptr, nullptr, 0, 0};
        VARIANT result;
        VariantInit(&result);
        measure(state, [&] {
            // The same read and clear as in BM_CallValueEarly, so the difference between the two
            // is what Invoke adds.
            column->Invoke(ids.value, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr);
            VariantClear(&result);
        });
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
    }
}
NUVA_BENCHMARK(BM_CallValueLate);

// What a client that does not keep member ids pays on every call.
void BM_GetIDsOfNames(benchmark::State& state) {
    try {
        OpenSet open;
        IDispatch* column = open.column.get();
        // names points into this string, so it must live as long as the loop.
        rt::String name = u"Value";
        LPOLESTR names[] = {name.data()};
        DISPID id = 0;
        measure(state, [&] { column->GetIDsOfNames(IID_NULL, names, 1, 0, &id); });
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
    }
}
NUVA_BENCHMARK(BM_GetIDsOfNames);

}  // namespace
}  // namespace nuva::bench
