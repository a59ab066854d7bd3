// The apartment rule: the objects take no locks, so a member called directly from a thread other
// than the one that created the object answers RPC_E_WRONG_THREAD and does nothing at all.
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "autort/classinfo.h"
#include "autort/connpoint.h"
#include "autort/errorinfo.h"
#include "autort/object.hpp"
#include "autort/typeinfo.h"
#include "autort/safearray.hpp"
#include "NUVA.h"
#include "tests/automation/nuva_client.hpp"

namespace nuva::test {
namespace {

// The objects under test, shared by all rows. Members are destroyed in reverse order, so the
// connection is let go last, after the objects obtained through it.
struct Objects {
    rt::ComPtr<_ODBCConnection> connection;
    rt::ComPtr<_DataSet> set;
    rt::ComPtr<_DataColumn> column;
    rt::ComPtr<IConnectionPoint> point;
};

// What one row's call would have changed, read on the owner thread.
struct State {
    rt::String server;
    LONG connectionId = 0;
    LONG timeOut = 0;
    rt::String setName;
    VARIANT_BOOL eof = 0;
    rt::String value;
    LONG sinks = 0;

    // The defaulted comparison takes in each member, so a field added to State is compared without
    // further work.
    bool operator==(const State&) const = default;
};

// Takes ownership of a string returned by a getter and gives back its text, so read can reuse one
// BSTR variable.
rt::String take(BSTR b) { return rt::Bstr::attach(b).str(); }

// Must run on the owner thread, where each getter is expected to succeed. It only reads, so
// calling it before and after a row leaves the cursor and the properties alone.
State read(Objects& o) {
    State s;
    BSTR b = nullptr;
    EXPECT_EQ(o.connection->get_Server(&b), S_OK);
    s.server = take(b);
    EXPECT_EQ(o.connection->get_ConectionID(&s.connectionId), S_OK);
    EXPECT_EQ(o.connection->get_TimeOut(&s.timeOut), S_OK);
    EXPECT_EQ(o.set->get_Name(&b), S_OK);
    s.setName = take(b);
    EXPECT_EQ(o.set->get_EOF(&s.eof), S_OK);
    rt::Variant v;
    EXPECT_EQ(o.column->get_Value(v.put()), S_OK);
    // A value that is not text becomes a fixed marker, which keeps the comparison of two states
    // defined for any type.
    s.value = v.vt == VT_BSTR ? rt::fromBstr(v.bstrVal) : u"<not text>";
    rt::ComPtr<IEnumConnections> sinks;
    EXPECT_EQ(o.point->EnumConnections(sinks.put()), S_OK);
    CONNECTDATA cd{};
    ULONG fetched = 0;
    // Counts the sinks one at a time; Next stops returning S_OK once none are left.
    while (sinks && sinks->Next(1, &cd, &fetched) == S_OK && fetched == 1) {
        // Next hands out a counted reference with each entry, and the count alone is wanted.
        cd.pUnk->Release();
        ++s.sinks;
    }
    return s;
}

// One call to be tried from the wrong thread; what names it in the failure trace.
struct Row {
    const char* what;
    std::function<HRESULT(Objects&)> call;
};

HRESULT invokePut(IDispatch* object, DISPID id, rt::Variant value) {
    // Automation requires the new value of a property put to be a named argument with this id,
    // hence one argument and one name in params.
    DISPID put = DISPID_PROPERTYPUT;
    DISPPARAMS params{&value, &put, 1, 1};
    return object->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr, nullptr);
}

// The least a sink needs in order to be passed to Advise: it offers no type information and
// accepts any event without acting on it.
class Sink final : public rt::Implements<Sink, rt::Object, IDispatch> {
public:
    HRESULT GetTypeInfoCount(UINT* n) override {
        *n = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return S_OK; }
};

// Each row returns the HRESULT of its member and frees whatever it would have received had the
// call gone through. A null BSTR needs no check, since SysFreeString ignores it. Setters of
// properties outside State, such as DSN, are judged by the HRESULT.
const Row kRows[] = {
    {"put Server", [](Objects& o) { return o.connection->put_Server(rt::Bstr(u"elsewhere").get()); }},
    {"put TimeOut", [](Objects& o) { return o.connection->put_TimeOut(99); }},
    {"DoConnection", [](Objects& o) {
         LONG none = 0;
         VARIANT_BOOL ok = 0;
         return o.connection->DoConnection(&none, &ok);
     }},
    {"ExecDirect", [](Objects& o) {
         // ExecDirect takes the address of a BSTR, so the text needs a variable of its own. Had
         // this statement run, the row count at the end of the test would be 3 instead of 2.
         BSTR sql = SysAllocString(u"INSERT INTO t VALUES ('from another thread')");
         VARIANT_BOOL ok = 0;
         HRESULT hr = o.connection->ExecDirect(&sql, &ok);
         SysFreeString(sql);
         return hr;
     }},
    {"CloseConnection", [](Objects& o) {
         VARIANT_BOOL ok = 0;
         return o.connection->CloseConnection(&ok);
     }},
    {"GetIDsOfNames", [](Objects& o) {
         // GetIDsOfNames takes non-const strings, so the name lives in a writable String instead
         // of a literal.
         rt::String name = u"Server";
         LPOLESTR names[] = {name.data()};
         DISPID id = 0;
         return o.connection->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
     }},
    {"Invoke TimeOut", [](Objects& o) { return invokePut(o.connection.get(), 0x68030006, rt::Variant(int32_t(99))); }},
    {"FindConnectionPoint", [](Objects& o) {
         rt::ComPtr<IConnectionPoint> p;
         return o.connection.as<IConnectionPointContainer>()->FindConnectionPoint(DIID___ODBCConnection, p.put());
     }},
    {"Advise", [](Objects& o) {
         // The sink is held by this local reference; a refused Advise adds no entry, so the count
         // in State.sinks stays the same.
         auto sink = rt::make<Sink>();
         DWORD cookie = 0;
         return o.point->Advise(static_cast<IDispatch*>(sink.get()), &cookie);
     }},
    {"GetClassInfo", [](Objects& o) {
         rt::ComPtr<ITypeInfo> info;
         return o.connection.as<IProvideClassInfo>()->GetClassInfo(info.put());
     }},
    {"InterfaceSupportsErrorInfo",
     [](Objects& o) { return o.connection.as<ISupportErrorInfo>()->InterfaceSupportsErrorInfo(IID__ODBCConnection); }},
    {"DataSet put Name", [](Objects& o) { return o.set->put_Name(rt::Bstr(u"renamed").get()); }},
    {"DataSet MoveNext", [](Objects& o) { return o.set->MoveNext(); }},
    {"DataSet CloseStmt", [](Objects& o) { return o.set->CloseStmt(); }},
    {"DataSet Invoke", [](Objects& o) { return invokePut(o.set.get(), DISPID_VALUE, rt::Variant(u"renamed")); }},
    {"DataColumn Value", [](Objects& o) {
         // The Variant clears itself, so a value that did arrive would not leak.
         rt::Variant v;
         return o.column->get_Value(v.put());
     }},
    {"DataColumn putref oParent", [](Objects& o) { return o.column->putref_oParent(nullptr); }},
    // The remaining entries: reads change nothing, but they are refused all the same.
    {"get Busy", [](Objects& o) { VARIANT_BOOL b = 0; return o.connection->get_Busy(&b); }},
    {"Configure", [](Objects& o) { return o.connection->Configure(); }},
    {"put RowSet_Size", [](Objects& o) { return o.connection->put_RowSet_Size(7); }},
    {"get RowSet_Size", [](Objects& o) { SHORT n = 0; return o.connection->get_RowSet_Size(&n); }},
    {"OpenDataSet", [](Objects& o) {
         rt::SafeArray none(VT_VARIANT, 0, 0);
         // The parameter is a SAFEARRAY**, so the pointer is put in a local; the array itself
         // still belongs to none.
         SAFEARRAY* psa = none.get();
         _DataSet* set = nullptr;
         HRESULT hr = o.connection->OpenDataSet(rt::Bstr(u"SELECT name FROM t").get(), &psa, &set);
         // Stays null when the call is refused; otherwise the new data set would be owned here.
         if (set) set->Release();
         return hr;
     }},
    {"get WorkStationID", [](Objects& o) { BSTR b = nullptr; HRESULT hr = o.connection->get_WorkStationID(&b); SysFreeString(b); return hr; }},
    {"get TimeOut", [](Objects& o) { LONG n = 0; return o.connection->get_TimeOut(&n); }},
    {"put ConnectionStr", [](Objects& o) { return o.connection->put_ConnectionStr(rt::Bstr(u"DSN=elsewhere").get()); }},
    {"get ConnectionStr", [](Objects& o) { BSTR b = nullptr; HRESULT hr = o.connection->get_ConnectionStr(&b); SysFreeString(b); return hr; }},
    {"get ConectionID", [](Objects& o) { LONG n = 0; return o.connection->get_ConectionID(&n); }},
    {"get Server", [](Objects& o) { BSTR b = nullptr; HRESULT hr = o.connection->get_Server(&b); SysFreeString(b); return hr; }},
    {"put Database", [](Objects& o) { return o.connection->put_Database(rt::Bstr(u"elsewhere").get()); }},
    {"get Database", [](Objects& o) { BSTR b = nullptr; HRESULT hr = o.connection->get_Database(&b); SysFreeString(b); return hr; }},
    {"put DSN", [](Objects& o) { return o.connection->put_DSN(rt::Bstr(u"elsewhere").get()); }},
    {"get DSN", [](Objects& o) { BSTR b = nullptr; HRESULT hr = o.connection->get_DSN(&b); SysFreeString(b); return hr; }},
    {"put Password", [](Objects& o) { return o.connection->put_Password(rt::Bstr(u"elsewhere").get()); }},
    {"get Password", [](Objects& o) { BSTR b = nullptr; HRESULT hr = o.connection->get_Password(&b); SysFreeString(b); return hr; }},
    {"put UserID", [](Objects& o) { return o.connection->put_UserID(rt::Bstr(u"elsewhere").get()); }},
    {"get UserID", [](Objects& o) { BSTR b = nullptr; HRESULT hr = o.connection->get_UserID(&b); SysFreeString(b); return hr; }},
    {"GetTypeInfoCount", [](Objects& o) { UINT n = 0; return o.connection->GetTypeInfoCount(&n); }},
    {"GetTypeInfo", [](Objects& o) {
         rt::ComPtr<ITypeInfo> info;
         return o.connection->GetTypeInfo(0, 0, info.put());
     }},
    {"DataSet get Columns", [](Objects& o) {
         Collection* c = nullptr;
         HRESULT hr = o.set->get_Columns(&c);
         if (c) c->Release();
         return hr;
     }},
    {"DataSet get Name", [](Objects& o) { BSTR b = nullptr; HRESULT hr = o.set->get_Name(&b); SysFreeString(b); return hr; }},
    {"DataSet get EOF", [](Objects& o) { VARIANT_BOOL b = 0; return o.set->get_EOF(&b); }},
    {"DataSet MovePrev", [](Objects& o) { return o.set->MovePrev(); }},
    {"DataSet MoveLast", [](Objects& o) { return o.set->MoveLast(); }},
    {"DataSet MoveFirst", [](Objects& o) { return o.set->MoveFirst(); }},
    {"DataSet GetIDsOfNames", [](Objects& o) {
         rt::String name = u"Name";
         LPOLESTR names[] = {name.data()};
         DISPID id = 0;
         return o.set->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
     }},
    {"DataColumn get oParent", [](Objects& o) {
         _DataSet* s = nullptr;
         HRESULT hr = o.column->get_oParent(&s);
         if (s) s->Release();
         return hr;
     }},
    {"DataColumn get FirstRow", [](Objects& o) { rt::Variant v; return o.column->get_FirstRow(v.put()); }},
    {"DataColumn get Length", [](Objects& o) { LONG n = 0; return o.column->get_Length(&n); }},
    {"DataColumn get Name", [](Objects& o) { BSTR b = nullptr; HRESULT hr = o.column->get_Name(&b); SysFreeString(b); return hr; }},
    {"DataColumn get ColumnDataType", [](Objects& o) { SQLDataTypes t{}; return o.column->get_ColumnDataType(&t); }},
    {"DataColumn Invoke Value", [](Objects& o) {
         // Reading the property takes no arguments, so a zeroed DISPPARAMS is enough.
         DISPPARAMS none{};
         rt::Variant v;
         return o.column->Invoke(0x68030002, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, v.put(), nullptr, nullptr);
     }},
};

// Builds a live connection, an open data set, its column and a connection point on the test's own
// thread, which thereby becomes the owner thread.
class Apartment : public ::testing::Test {
protected:
    void SetUp() override {
        // The reference returned by newConnection is taken over, then exchanged for the
        // _ODBCConnection interface.
        o.connection = rt::ComPtr<IDispatch>::attach(newConnection()).as<_ODBCConnection>();
        ASSERT_TRUE(o.connection);
        // The database is a file in this test's temporary directory, so each run starts without
        // the table t.
        rt::Bstr connect(u"DRIVER=" + requireEnvText("NUVA_TEST_SQLITE_DRIVER") + u";Database=" +
                         rt::fromUtf8((dir.path() / "apartment.db").string()));
        ASSERT_EQ(o.connection->put_ConnectionStr(connect.get()), S_OK);
        LONG none = 0;
        VARIANT_BOOL ok = 0;
        ASSERT_EQ(o.connection->DoConnection(&none, &ok), S_OK);
        // The order matters: the table must exist before the inserts, and the rows read later are
        // 'first' and then 'second'.
        for (const char16_t* sql : {u"CREATE TABLE t (name VARCHAR(40))", u"INSERT INTO t VALUES ('first')",
                                    u"INSERT INTO t VALUES ('second')"}) {
            BSTR b = SysAllocString(sql);
            ASSERT_EQ(o.connection->ExecDirect(&b, &ok), S_OK);
            SysFreeString(b);
        }
        // The query has no parameters, yet OpenDataSet still wants the address of an array
        // pointer.
        rt::SafeArray noValues(VT_VARIANT, 0, 0);
        SAFEARRAY* psa = noValues.get();
        _DataSet* set = nullptr;
        ASSERT_EQ(o.connection->OpenDataSet(rt::Bstr(u"SELECT name FROM t").get(), &psa, &set), S_OK);
        // Takes over the reference OpenDataSet returned, so no Release is needed for set.
        o.set = rt::ComPtr<_DataSet>::attach(set);
        Collection* columns = nullptr;
        ASSERT_EQ(o.set->get_Columns(&columns), S_OK);
        rt::Variant column;
        // The query selects a single column, so item 1 is name.
        ASSERT_EQ(columns->get_Item(rt::Variant(int32_t(1)), column.put()), S_OK);
        columns->Release();
        o.column = column.toObject().as<_DataColumn>();
        ASSERT_TRUE(o.column);
        // Both read and the Advise row use this point, so a sink that got in would show up in
        // State.sinks.
        ASSERT_EQ(o.connection.as<IConnectionPointContainer>()->FindConnectionPoint(DIID___ODBCConnection,
                                                                                     o.point.put()),
                  S_OK);
    }
    void TearDown() override {
        // GoogleTest calls TearDown even after a failed assertion in SetUp, when the data set may
        // never have been opened.
        if (o.set) o.set->CloseStmt();
    }

    // Declared before o and so destroyed after it: the objects using apartment.db are released
    // before the directory object goes.
    TempDir dir;
    Objects o;
};

TEST_F(Apartment, CallsFromAnotherThreadAreRefusedAndChangeNothing) {
    // A Configure that got through would fail on the display rather than wait for a user.
    SavedEnv display("DISPLAY");
    display.set(nullptr);
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.what);
        // Read afresh for each row, so a row that did change something is not held against those
        // after it.
        const State before = read(o);
        // Starts as a value other than the expected one, so the check below cannot pass on a
        // leftover result.
        HRESULT hr = S_OK;
        // The raw interface pointers are used directly on the new thread, with no marshalling
        // between, which is the case the rule covers.
        std::thread other([&] { hr = row.call(o); });
        // Joining first makes hr safe to read and keeps the two threads from using the objects at
        // once.
        other.join();
        EXPECT_EQ(hr, RPC_E_WRONG_THREAD);
        // The HRESULT alone would not reveal a member that acted and then reported the refusal.
        EXPECT_TRUE(read(o) == before);
    }
    display.restore();
    // On the owner thread the same calls act.
    EXPECT_EQ(o.connection->put_Server(rt::Bstr(u"elsewhere").get()), S_OK);
    // The same text the put Server row sent, which now takes effect because the thread is the
    // right one.
    EXPECT_EQ(read(o).server, u"elsewhere");
    EXPECT_EQ(o.set->MoveNext(), S_OK);
    // One step from 'first' lands on 'second', so the refused moves left the cursor where it was.
    EXPECT_EQ(read(o).value, u"second");

    // And the statement sent from the other thread never ran.
    ASSERT_EQ(o.set->CloseStmt(), S_OK);
    rt::SafeArray none(VT_VARIANT, 0, 0);
    SAFEARRAY* psa = none.get();
    _DataSet* count = nullptr;
    ASSERT_EQ(o.connection->OpenDataSet(rt::Bstr(u"SELECT COUNT(*) AS n FROM t").get(), &psa, &count), S_OK);
    // Replaces the closed data set, so TearDown closes the counting statement instead.
    o.set = rt::ComPtr<_DataSet>::attach(count);
    Collection* columns = nullptr;
    ASSERT_EQ(o.set->get_Columns(&columns), S_OK);
    rt::Variant n;
    // Looked up by the alias given in the query, where SetUp used a number.
    ASSERT_EQ(columns->get_Item(rt::Variant(u"n"), n.put()), S_OK);
    columns->Release();
    rt::Variant rows;
    ASSERT_EQ(n.toObject().as<_DataColumn>()->get_Value(rows.put()), S_OK);
    // SetUp inserted two rows. The count is converted first because its type depends on the
    // driver.
    EXPECT_EQ(rows.changeType(VT_I4).lVal, 2);
}

}  // namespace
}  // namespace nuva::test
