/*
 * Drives a database connection object in two ways, through its typed interfaces and by member name
 * through IDispatch, so that tests can compare what each returns. Both scans open a data set, walk
 * it to its end and turn each row into one line of text in the same format. A connection has to be
 * connected before statements run on it. A separate SQL function reports which kernel thread
 * SQLite evaluates a statement on.
 */
#include "tests/runtime/com/nuva_calls.hpp"

#include <sqlite3.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "autort/stdole2.h"
#include "autort/safearray.hpp"

namespace marshal_test {

namespace {

void probeThread(sqlite3_context* context, int, sqlite3_value**) { sqlite3_result_int64(context, kernelThread()); }

// SQLite calls this for each connection it opens; a result other than SQLITE_OK makes that open
// fail.
int addProbe(sqlite3* db, char**, const sqlite3_api_routines*) {
    return sqlite3_create_function(db, "probe_thread", 0, SQLITE_UTF8, nullptr, probeThread, nullptr, nullptr);
}

std::string text(const VARIANT& v) {
    rt::Variant copy(v);
    // An empty variant gets its own mark, so that it can't be confused with an empty string.
    return copy.vt == VT_EMPTY ? "<empty>" : rt::toUtf8(copy.toString());
}

}  // namespace

long long kernelThread() { return static_cast<long long>(syscall(SYS_gettid)); }

void installThreadProbe() {
    // The static makes the registration happen once per process, while later calls only check its
    // result again. Connections opened before it don't have probe_thread.
    static const int installed = sqlite3_auto_extension(reinterpret_cast<void (*)()>(addProbe));
    ASSERT_EQ(installed, SQLITE_OK);
}

rt::String sqliteConnectionString(const std::string& file) {
    const char* driver = getenv("NUVA_TEST_SQLITE_DRIVER");
    // With the variable unset the driver part stays empty: "DRIVER=;Database=" and the file.
    return u"DRIVER=" + rt::fromUtf8(driver ? driver : "") + u";Database=" + rt::fromUtf8(file);
}

void connect(_ODBCConnection* c, const rt::String& connectionString) {
    // A failed ASSERT leaves only this helper, so the calling test goes on.
    ASSERT_EQ(c->put_ConnectionStr(rt::Bstr(connectionString).get()), S_OK);
    LONG none = 0;
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(c->DoConnection(&none, &ok), S_OK);
    EXPECT_EQ(ok, VARIANT_TRUE);
}

void execute(_ODBCConnection* c, const char16_t* sql) {
    BSTR b = SysAllocString(sql);
    VARIANT_BOOL ok = VARIANT_FALSE;
    EXPECT_EQ(c->ExecDirect(&b, &ok), S_OK) << rt::toUtf8(sql);
    // The call got the address of b, so what is freed is whatever b holds afterwards.
    SysFreeString(b);
}

// Gives one string per row, such as "A=1|B=<empty>" for two columns. The parameters travel
// together in one array, unlike in lateScan, where each is an argument of its own.
std::vector<std::string> scan(_ODBCConnection* c, const char16_t* sql, const std::vector<rt::Variant>& params) {
    rt::SafeArray array = rt::SafeArray::ofVariants(params);
    SAFEARRAY* psa = array.get();
    rt::ComPtr<_DataSet> set;
    EXPECT_EQ(c->OpenDataSet(rt::Bstr(sql).get(), &psa, set.put()), S_OK);
    std::vector<std::string> rows;
    if (!set) return rows;
    rt::ComPtr<Collection> columns;
    EXPECT_EQ(set->get_Columns(columns.put()), S_OK);
    LONG count = 0;
    EXPECT_EQ(columns->get_Count(&count), S_OK);
    for (;;) {
        // Starts as true, so a get_EOF that fails without setting it ends the loop instead of
        // repeating it forever.
        VARIANT_BOOL eof = VARIANT_TRUE;
        EXPECT_EQ(set->get_EOF(&eof), S_OK);
        if (eof) break;
        std::string row;
        // The collection counts from 1. Its items are fetched anew for every row.
        for (LONG i = 1; i <= count; ++i) {
            rt::Variant item;
            EXPECT_EQ(columns->get_Item(rt::Variant(int32_t(i)), item.put()), S_OK);
            rt::ComPtr<_DataColumn> column = item.toObject().as<_DataColumn>();
            if (!column) {
                ADD_FAILURE() << "column " << i << " is no DataColumn";
                return rows;
            }
            rt::Bstr name;
            rt::Variant value;
            EXPECT_EQ(column->get_Name(name.put()), S_OK);
            EXPECT_EQ(column->get_Value(value.put()), S_OK);
            row += (i > 1 ? "|" : "") + rt::toUtf8(name.str()) + "=" + text(value);
        }
        rows.push_back(row);
        EXPECT_EQ(set->MoveNext(), S_OK);
    }
    EXPECT_EQ(set->CloseStmt(), S_OK);
    return rows;
}

HRESULT lateCall(IDispatch* object, const char16_t* member, WORD flags, std::vector<VARIANT> args, VARIANT* result,
                 EXCEPINFO* excep) {
    rt::String name(member);
    LPOLESTR names[] = {name.data()};
    DISPID id = DISPID_UNKNOWN;
    // An unknown member returns here, with result and excep untouched.
    if (HRESULT hr = object->GetIDsOfNames(IID_NULL, names, 1, 0, &id); FAILED(hr)) return hr;
    // Invoke expects the last argument first: {a, b, c} is passed as {c, b, a}. These are plain
    // copies of the VARIANT structs, so the caller still owns what they point to.
    std::vector<VARIANT> reversed(args.rbegin(), args.rend());
    DISPID put = DISPID_PROPERTYPUT;
    const bool isPut = flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF);
    // A property put must name its new value DISPID_PROPERTYPUT. Callers pass that value last, so
    // after the reversal it stands at index 0, where the single named argument belongs.
    DISPPARAMS params{reversed.data(), isPut ? &put : nullptr, static_cast<UINT>(reversed.size()), isPut ? 1u : 0u};
    EXCEPINFO ignored{};
    HRESULT hr = object->Invoke(id, IID_NULL, 0, flags, &params, result, excep ? excep : &ignored, nullptr);
    // The exception strings belong to whoever receives them: freed here when the caller passed no
    // excep, otherwise left for the caller to free. Those never filled in are null, which
    // SysFreeString accepts.
    if (!excep) {
        SysFreeString(ignored.bstrSource);
        SysFreeString(ignored.bstrDescription);
        SysFreeString(ignored.bstrHelpFile);
    }
    return hr;
}

std::vector<std::string> lateScan(IDispatch* connection, const char16_t* sql, const std::vector<rt::Variant>& params) {
    rt::Variant statement(sql);
    // The statement is the first argument and the parameters follow in order; lateCall does the
    // reversing.
    std::vector<VARIANT> args{statement};
    for (const rt::Variant& p : params) args.push_back(p);  // borrowed: the values live on meanwhile
    rt::Variant set;
    std::vector<std::string> rows;
    EXPECT_EQ(lateCall(connection, u"OpenDataSet", DISPATCH_METHOD, args, set.put()), S_OK);
    if (set.vt != VT_DISPATCH || !set.pdispVal) return rows;
    rt::Variant columns, count;
    EXPECT_EQ(lateCall(set.pdispVal, u"Columns", DISPATCH_PROPERTYGET, {}, columns.put()), S_OK);
    if (columns.vt != VT_DISPATCH) return rows;
    EXPECT_EQ(lateCall(columns.pdispVal, u"Count", DISPATCH_PROPERTYGET, {}, count.put()), S_OK);
    for (;;) {
        rt::Variant eof;
        EXPECT_EQ(lateCall(set.pdispVal, u"EOF", DISPATCH_PROPERTYGET, {}, eof.put()), S_OK);
        // An answer that is no boolean counts as the end too, so a failed call can't loop forever.
        if (eof.vt != VT_BOOL || eof.boolVal) break;
        std::string row;
        for (int32_t i = 1; i <= count.toInt32(); ++i) {
            rt::Variant column, name, value;
            rt::Variant index(i);
            EXPECT_EQ(lateCall(columns.pdispVal, u"Item", DISPATCH_PROPERTYGET, {index}, column.put()), S_OK);
            if (column.vt != VT_DISPATCH) return rows;
            EXPECT_EQ(lateCall(column.pdispVal, u"Name", DISPATCH_PROPERTYGET, {}, name.put()), S_OK);
            EXPECT_EQ(lateCall(column.pdispVal, u"Value", DISPATCH_PROPERTYGET, {}, value.put()), S_OK);
            row += (i > 1 ? "|" : "") + text(name) + "=" + text(value);
        }
        rows.push_back(row);
        // Advances only after the row is stored; the null result says that no return value is
        // wanted.
        EXPECT_EQ(lateCall(set.pdispVal, u"MoveNext", DISPATCH_METHOD, {}, nullptr), S_OK);
    }
    EXPECT_EQ(lateCall(set.pdispVal, u"CloseStmt", DISPATCH_METHOD, {}, nullptr), S_OK);
    return rows;
}

}  // namespace marshal_test
