// NUVA.dll from threads other than the one that owns its objects: a connection owned by thread A
// and used by this thread (B) through proxies, early and late bound, handed over in a stream or
// through the global interface table; BeforeConnect reaching a sink in the apartment that advised
// it; errors; an owner that ends.
#include <gtest/gtest.h>

#include "autort/connpoint.h"
#include "autort/object.hpp"
#include "autort/safearray.hpp"
#include "autort/stdole2.h"
#include "tests/automation/nuva_client.hpp"
#include "tests/runtime/com/nuva_calls.hpp"
#include "tests/runtime/com/nuva_fixture.hpp"
#include "tests/runtime/com/sink.hpp"

namespace marshal_test {
namespace {

// With peopleParams() this selects bob and cy out of the three people, and each row also names the
// kernel thread that ran the query.
const char16_t kPeople[] = u"SELECT id, name, probe_thread() AS ran_on FROM people WHERE id >= ? AND name <> ? ORDER BY id";

// Needs a database without a people table, since CREATE TABLE fails on an existing one; each test
// therefore uses a file name of its own.
void fillPeople(_ODBCConnection* c) {
    execute(c, u"CREATE TABLE people (id INTEGER, name VARCHAR(20))");
    for (const char16_t* sql : {u"INSERT INTO people VALUES (1, 'ann')", u"INSERT INTO people VALUES (2, 'bob')",
                                u"INSERT INTO people VALUES (3, 'cy')"})
        execute(c, sql);
}

// In the order of the question marks in kPeople: the id first, then the name.
std::vector<rt::Variant> peopleParams() { return {rt::Variant(int32_t(2)), rt::Variant(u"nobody")}; }

TEST_F(ThreadedNuva, AConnectionOwnedByAnotherThreadWorksThroughProxies) {
    // The object's own pointer, for use on A alone: it is set, called and reset inside a.run,
    // while this thread keeps to the proxy.
    rt::ComPtr<_ODBCConnection> direct;
    rt::ComPtr<_ODBCConnection> proxy = connectionOn(a, &direct);
    ASSERT_TRUE(proxy);
    EXPECT_EQ(rt::implOf<rt::Object>(proxy.get()), nullptr) << "a proxy";
    connect(proxy.get(), database("owned.db"));
    fillPeople(proxy.get());

    std::vector<std::string> rows = scan(proxy.get(), kPeople, peopleParams());
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], "id=2|name=bob|ran_on=" + std::to_string(aThread));
    EXPECT_EQ(rows[1], "id=3|name=cy|ran_on=" + std::to_string(aThread));
    // Whole rows can be compared, ran_on included, because both scans execute on A whichever
    // thread asks.
    EXPECT_EQ(rows, a.run([&] { return scan(direct.get(), kPeople, peopleParams()); })) << "as the calls made on A";

    // What a data set hands out is a proxy too, and its columns, and their parent.
    rt::SafeArray none = rt::SafeArray::ofVariants({});
    // OpenDataSet takes the address of the array pointer, hence the variable. The array still
    // belongs to none, which has to outlive the call.
    SAFEARRAY* psa = none.get();
    rt::ComPtr<_DataSet> set;
    ASSERT_EQ(proxy->OpenDataSet(rt::Bstr(u"SELECT name FROM people").get(), &psa, set.put()), S_OK);
    EXPECT_EQ(rt::implOf<rt::Object>(set.get()), nullptr);
    rt::ComPtr<Collection> columns;
    ASSERT_EQ(set->get_Columns(columns.put()), S_OK);
    rt::Variant item;
    // The query says name and the lookup NAME: the column is expected to be found whatever the
    // case of its letters.
    ASSERT_EQ(columns->get_Item(rt::Variant(u"NAME"), item.put()), S_OK);
    rt::ComPtr<_DataColumn> column = item.toObject().as<_DataColumn>();
    ASSERT_TRUE(column);
    rt::ComPtr<_DataSet> parent;
    ASSERT_EQ(column->get_oParent(parent.put()), S_OK);
    EXPECT_EQ(parent.get(), set.get()) << "the same object, the same proxy";
    EXPECT_EQ(set->CloseStmt(), S_OK);

    // Written through the proxy and read back from the object on A, which shows that the value
    // arrived there and was not merely remembered on this side.
    ASSERT_EQ(proxy->put_Server(rt::Bstr(u"elsewhere").get()), S_OK);
    EXPECT_EQ(a.run([&] {
        rt::Bstr server;
        direct->get_Server(server.put());
        return server.str();
    }), u"elsewhere");
    VARIANT_BOOL closed = VARIANT_FALSE;
    EXPECT_EQ(proxy->CloseConnection(&closed), S_OK);
    EXPECT_EQ(closed, VARIANT_TRUE);
    // Released in the apartment where the reference was taken.
    a.run([&] { direct.reset(); });
}

TEST_F(ThreadedNuva, LateBoundThroughTheGlobalTable) {
    rt::ComPtr<_ODBCConnection> direct;
    // The interface is registered on A, where its pointer is valid. The cookie is a plain number
    // and may cross threads freely.
    DWORD cookie = a.run([&] {
        direct = newConnectionHere();
        connect(direct.get(), database("late.db"));
        fillPeople(direct.get());
        DWORD c = 0;
        EXPECT_EQ(globalTable()->RegisterInterfaceInGlobal(direct.get(), IID__ODBCConnection, &c), S_OK);
        return c;
    });
    rt::ComPtr<IDispatch> connection;
    // Asks for IDispatch although _ODBCConnection was registered; the table hands out whichever
    // interface of the object is requested.
    ASSERT_EQ(globalTable()->GetInterfaceFromGlobal(cookie, IID_IDispatch, connection.putVoid()), S_OK);

    // The values after the SQL text arrive as the parameter array.
    std::vector<std::string> rows = lateScan(connection.get(), kPeople, peopleParams());
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], "id=2|name=bob|ran_on=" + std::to_string(aThread));
    EXPECT_EQ(rows, a.run([&] { return scan(direct.get(), kPeople, peopleParams()); }));

    // A by-reference argument: the caller's variable is written back.
    BSTR sql = SysAllocString(u"INSERT INTO people VALUES (4, 'dee')");
    VARIANT ref;
    VariantInit(&ref);
    // The VARIANT holds the address of the caller's BSTR and not the string, so the string stays
    // the caller's to free after the call.
    ref.vt = VT_BYREF | VT_BSTR;
    ref.pbstrVal = &sql;
    rt::Variant ok;
    EXPECT_EQ(lateCall(connection.get(), u"ExecDirect", DISPATCH_METHOD, {ref}, ok.put()), S_OK);
    EXPECT_EQ(ok.vt, VT_BOOL);
    EXPECT_EQ(ok.boolVal, VARIANT_TRUE);
    EXPECT_EQ(rt::fromBstr(sql), u"INSERT INTO people VALUES (4, 'dee')");
    SysFreeString(sql);
    LONG id = 0;
    VARIANT idRef;
    VariantInit(&idRef);
    idRef.vt = VT_BYREF | VT_I4;
    idRef.plVal = &id;
    EXPECT_EQ(lateCall(connection.get(), u"DoConnection", DISPATCH_METHOD, {idRef}, ok.put()), S_OK);
    // The id goes in as 0 and is still 0 afterwards; that a connection was made is read from the
    // property below.
    EXPECT_EQ(id, 0);
    rt::Variant value;
    // The member is looked up by this text at run time, so the single n in the middle has to stay
    // as it is.
    EXPECT_EQ(lateCall(connection.get(), u"conectionid", DISPATCH_PROPERTYGET, {}, value.put()), S_OK);
    EXPECT_NE(value.toInt32(), 0) << "connected again";

    // The table holds a reference of its own, so the object can go only once the cookie is
    // revoked; then the proxy is dropped here, and last the direct reference on A.
    EXPECT_EQ(globalTable()->RevokeInterfaceFromGlobal(cookie), S_OK);
    connection.reset();
    a.run([&] { direct.reset(); });
}

TEST_F(ThreadedNuva, BeforeConnectReachesTheSinkInItsOwnApartment) {
    rt::ComPtr<_ODBCConnection> proxy = connectionOn(a);
    rt::ComPtr<IConnectionPointContainer> container = proxy.as<IConnectionPointContainer>();
    ASSERT_TRUE(container);
    rt::ComPtr<IConnectionPoint> point;
    ASSERT_EQ(container->FindConnectionPoint(DIID___ODBCConnection, point.put()), S_OK);
    IID source{};
    ASSERT_EQ(point->GetConnectionInterface(&source), S_OK);
    EXPECT_EQ(source, DIID___ODBCConnection);
    // Made on this thread, number 2, so this is the apartment in which the event has to arrive.
    rt::ComPtr<Sink> sink = rt::make<Sink>();
    rt::Bstr seen;
    // A call back to the connection, which is in the middle of DoConnection on A.
    sink->during = [&] { proxy->get_ConnectionStr(seen.put()); };
    DWORD cookie = 0;
    ASSERT_EQ(point->Advise(static_cast<IDispatch*>(sink.get()), &cookie), S_OK);
    rt::ComPtr<IEnumConnections> sinks;
    ASSERT_EQ(point->EnumConnections(sinks.put()), S_OK);
    CONNECTDATA data[2]{};
    ULONG fetched = 0;
    // Asking for two when one sink is advised gives S_FALSE with fetched at 1, which proves there
    // is no second.
    EXPECT_EQ(sinks->Next(2, data, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 1u);
    EXPECT_EQ(data[0].dwCookie, cookie);
    // Next hands out each pUnk with a reference that the caller must release.
    data[0].pUnk->Release();

    const rt::String connectionString = database("events.db");
    connect(proxy.get(), connectionString);  // A connects; B waits in DoConnection and serves
    EXPECT_EQ(sink->calls.load(), 1);
    EXPECT_EQ(sink->lastMember.load(), 1);
    EXPECT_EQ(sink->ranOn.load(), 2) << "on the sink's thread, not the connection's";
    // The sink's nested call was answered while A was still inside DoConnection, and the
    // connection string was already set by then.
    EXPECT_EQ(seen.str(), connectionString);

    EXPECT_EQ(point->Unadvise(cookie), S_OK);
    connect(proxy.get(), connectionString);
    EXPECT_EQ(sink->calls.load(), 1) << "unadvised";
    // The lambda refers to seen, which is destroyed before sink because it is declared after it;
    // clearing it leaves the sink no way to reach a dead local.
    sink->during = nullptr;
}

TEST_F(ThreadedNuva, AnErrorRaisedOnTheOwnerArrivesWithNumberSourceAndDescription) {
    rt::ComPtr<_ODBCConnection> direct;
    rt::ComPtr<_ODBCConnection> proxy = connectionOn(a, &direct);
    // Runs a statement on a connection that was never opened, then collects the error. COM keeps
    // error info per thread, so it must be fetched on the thread that made the call, before
    // another call replaces it.
    auto notConnected = [](_ODBCConnection* c) {
        BSTR sql = SysAllocString(u"SELECT 1");
        VARIANT_BOOL ok = VARIANT_FALSE;
        HRESULT hr = c->ExecDirect(&sql, &ok);
        SysFreeString(sql);
        return nuva::test::failureFromErrorInfo(hr, c, IID__ODBCConnection);
    };
    nuva::test::Failure there = notConnected(proxy.get());
    // The same failure without a proxy, as the reference for both the early and the late bound
    // comparison.
    nuva::test::Failure onA = a.run([&] { return notConnected(direct.get()); });
    EXPECT_TRUE(FAILED(there.number));
    EXPECT_FALSE(there.description.empty());
    EXPECT_EQ(there.number, onA.number);
    EXPECT_EQ(there.source, onA.source);
    EXPECT_EQ(there.description, onA.description);

    BSTR sql = SysAllocString(u"SELECT 1");
    VARIANT ref;
    VariantInit(&ref);
    ref.vt = VT_BYREF | VT_BSTR;
    ref.pbstrVal = &sql;
    // Starts zeroed, so fields the call leaves alone read as empty. Late bound, the details travel
    // in this structure, with DISP_E_EXCEPTION as the result.
    EXCEPINFO excep{};
    rt::Variant result;
    HRESULT hr = lateCall(proxy.get(), u"ExecDirect", DISPATCH_METHOD, {ref}, result.put(), &excep);
    SysFreeString(sql);
    EXPECT_EQ(hr, DISP_E_EXCEPTION);
    nuva::test::Failure late = nuva::test::failureFromInvoke(hr, excep);
    EXPECT_EQ(late.number, onA.number);
    EXPECT_EQ(late.source, onA.source);
    EXPECT_EQ(late.description, onA.description);
    a.run([&] { direct.reset(); });
}

TEST_F(ThreadedNuva, CallsIntoAnOwnerThatEndedFailAtOnce) {
    // An owner of its own, since it is stopped halfway through. The proxies outlive it and are
    // released after the thread they led to has gone.
    OwnerThread owner(3);
    rt::ComPtr<_ODBCConnection> proxy = connectionOn(owner);
    connect(proxy.get(), database("ended.db"));
    fillPeople(proxy.get());
    rt::SafeArray none = rt::SafeArray::ofVariants({});
    SAFEARRAY* psa = none.get();
    rt::ComPtr<_DataSet> set;
    ASSERT_EQ(proxy->OpenDataSet(rt::Bstr(u"SELECT name FROM people").get(), &psa, set.put()), S_OK);
    // Closed, so that the set and its connection no longer hold each other: both go with the owner.
    ASSERT_EQ(set->CloseStmt(), S_OK);
    // Returns once the thread has left its apartment and been joined, so nobody can serve the
    // calls below. They have to report the disconnection at once instead of waiting for an answer.
    owner.stop();
    VARIANT_BOOL busy = VARIANT_FALSE;
    EXPECT_EQ(proxy->get_Busy(&busy), RPC_E_DISCONNECTED);
    EXPECT_EQ(set->MoveNext(), RPC_E_DISCONNECTED);
    rt::Variant result;
    EXPECT_EQ(lateCall(proxy.get(), u"Busy", DISPATCH_PROPERTYGET, {}, result.put()), RPC_E_DISCONNECTED);
}

TEST_F(ThreadedNuva, ARawPointerIsRefusedOnAThreadOfTheMultithreadedApartment) {
    // Handed over without marshaling on purpose: this is the object itself, not a proxy.
    rt::ComPtr<_ODBCConnection> direct = a.run([] { return newConnectionHere(); });
    // Starts as success, so the check below passes only if the call itself wrote the refusal.
    HRESULT hr = S_OK;
    std::thread([&] {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        VARIANT_BOOL busy = VARIANT_FALSE;
        hr = direct->get_Busy(&busy);
        CoUninitialize();
    }).join();
    EXPECT_EQ(hr, RPC_E_WRONG_THREAD);
    a.run([&] { direct.reset(); });
}

}  // namespace
}  // namespace marshal_test
