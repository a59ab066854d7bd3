// BeforeConnect through the connection point: every advised sink hears it, in Advise order,
// before the connection string is read, so a sink that changes Server changes where the
// connection goes. The class information names the event interface a client advises.
#include <stdlib.h>

#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "autort/classinfo.h"
#include "autort/connpoint.h"
#include "autort/object.hpp"
#include "autort/typeinfo.h"
#include "NUVA.h"
#include "tests/automation/nuva_client.hpp"

namespace nuva::test {
namespace {

// A client's event sink: records each call and runs its handler.
class Sink final : public rt::Implements<Sink, rt::Object, IDispatch> {
public:
    struct Heard {
        DISPID member;
        WORD flags;
        UINT args;
    };

    std::function<void()> handler;
    std::vector<Heard> heard;

    HRESULT GetTypeInfoCount(UINT* count) override {
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID member, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                   UINT*) override {
        heard.push_back({member, flags, params ? params->cArgs : 0u});
        if (handler) handler();
        return S_OK;
    }
};

rt::String bstrText(BSTR b) {
    rt::Bstr owned = rt::Bstr::attach(b);
    return owned.str();
}

class Events : public ::testing::Test {
protected:
    void SetUp() override {
        connection = rt::ComPtr<IDispatch>::attach(newConnection()).as<_ODBCConnection>();
        ASSERT_TRUE(connection);
        auto container = connection.as<IConnectionPointContainer>();
        ASSERT_TRUE(container);
        ASSERT_EQ(container->FindConnectionPoint(DIID___ODBCConnection, point.put()), S_OK);
    }
    void TearDown() override {
        for (DWORD cookie : cookies) point->Unadvise(cookie);
    }
    void advise(Sink& sink) {
        DWORD cookie = 0;
        ASSERT_EQ(point->Advise(static_cast<IDispatch*>(&sink), &cookie), S_OK);
        cookies.push_back(cookie);
    }
    void put(HRESULT (_ODBCConnection::*setter)(BSTR), const rt::String& value) {
        rt::Bstr b(value);
        ASSERT_EQ((connection.get()->*setter)(b.get()), S_OK);
    }
    HRESULT connect() {
        LONG none = 0;
        VARIANT_BOOL ok = 0;
        return connection->DoConnection(&none, &ok);
    }

    rt::ComPtr<_ODBCConnection> connection;
    rt::ComPtr<IConnectionPoint> point;
    std::vector<DWORD> cookies;
};

TEST_F(Events, BeforeConnectReachesTwoSinksAndOneRedirectsTheConnect) {
    // The built-in template names "SQL Server", which the test odbcinst.ini maps to the
    // PostgreSQL driver; the template has no port.
    setenv("PGPORT", requireEnv("NUVA_TEST_PG_PORT").c_str(), 1);
    put(&_ODBCConnection::put_UserID, requireEnvText("NUVA_TEST_PG_UID"));
    put(&_ODBCConnection::put_Password, requireEnvText("NUVA_TEST_PG_PWD"));
    put(&_ODBCConnection::put_Database, requireEnvText("NUVA_TEST_PG_DATABASE"));
    put(&_ODBCConnection::put_Server, u"nuva-nowhere.invalid");

    auto listener = rt::make<Sink>();
    auto redirector = rt::make<Sink>();
    const rt::String server = requireEnvText("NUVA_TEST_PG_SERVER");
    redirector->handler = [&] {
        // The sink's order: the first sink has already heard the event.
        EXPECT_EQ(listener->heard.size(), redirector->heard.size());
        put(&_ODBCConnection::put_Server, server);
    };
    advise(*listener);
    advise(*redirector);

    EXPECT_EQ(connect(), S_OK);
    for (Sink* sink : {listener.get(), redirector.get()}) {
        ASSERT_EQ(sink->heard.size(), 1u);
        EXPECT_EQ(sink->heard[0].member, 1);
        EXPECT_EQ(sink->heard[0].flags, DISPATCH_METHOD);
        EXPECT_EQ(sink->heard[0].args, 0u);
    }
    BSTR used = nullptr;
    ASSERT_EQ(connection->get_ConnectionStr(&used), S_OK);
    EXPECT_NE(rt::toUtf8(bstrText(used)).find(";Server=" + rt::toUtf8(server) + ";"), std::string::npos);
    LONG id = 0;
    EXPECT_EQ(connection->get_ConectionID(&id), S_OK);
    EXPECT_NE(id, 0);

    // Without the sink that redirects, the same settings go nowhere.
    point->Unadvise(cookies.back());
    cookies.pop_back();
    put(&_ODBCConnection::put_Server, u"nuva-nowhere.invalid");
    EXPECT_EQ(connect(), static_cast<HRESULT>(0x80040020));
    EXPECT_EQ(listener->heard.size(), 2u);
    EXPECT_EQ(redirector->heard.size(), 1u);
    unsetenv("PGPORT");
}

// A sink that lets go of every reference its client held (a script's block ending inside the
// event), and a connect that then fails: the late-bound call keeps the object until it has read
// the error, which reaches the caller whole.
TEST_F(Events, ASinkThatReleasesTheConnectionDuringAFailingConnectLeavesTheCallWhole) {
    put(&_ODBCConnection::put_ConnectionStr, u"DRIVER=nuva-no-such-driver");
    rt::ComPtr<IDispatch> late = connection.as<IDispatch>();
    auto sink = rt::make<Sink>();
    advise(*sink);
    LPOLESTR name = const_cast<LPOLESTR>(u"DoConnection");
    DISPID member = 0;
    ASSERT_EQ(late->GetIDsOfNames(IID_NULL, &name, 1, 0, &member), S_OK);
    IDispatch* raw = late.detach();
    sink->handler = [&] {
        for (DWORD cookie : cookies) point->Unadvise(cookie);
        cookies.clear();
        point.reset();
        connection.reset();
        raw->Release();  // the caller's last reference
    };
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    VARIANT result;
    VariantInit(&result);
    EXCEPINFO error{};
    UINT argErr = 0;
    EXPECT_EQ(raw->Invoke(member, IID_NULL, 0, DISPATCH_METHOD, &none, &result, &error, &argErr), DISP_E_EXCEPTION);
    EXPECT_EQ(nuvaCanUnload(), S_OK) << "the connection went when the call returned";
    EXPECT_EQ(error.scode, static_cast<SCODE>(0x80040020));
    EXPECT_EQ(bstrText(error.bstrDescription), u"Could not establish connection to ODBC driver!");
    SysFreeString(error.bstrSource);
    EXPECT_EQ(sink->heard.size(), 1u);
}

TEST_F(Events, AdoptingAHandleRaisesNoEvent) {
    auto listener = rt::make<Sink>();
    advise(*listener);
    LONG borrowed = 12345;  // never used: adoption calls no driver function
    VARIANT_BOOL ok = 0;
    EXPECT_EQ(connection->DoConnection(&borrowed, &ok), S_OK);
    EXPECT_EQ(ok, VARIANT_TRUE);
    EXPECT_TRUE(listener->heard.empty());
}

// What a client reads to find the event interface it must implement.
TEST_F(Events, ClassInfoNamesTheDefaultAndSourceInterfaces) {
    auto info = connection.as<IProvideClassInfo>();
    ASSERT_TRUE(info);
    rt::ComPtr<ITypeInfo> coclass;
    ASSERT_EQ(info->GetClassInfo(coclass.put()), S_OK);
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(coclass->GetTypeAttr(&attr), S_OK);
    EXPECT_EQ(attr->typekind, TKIND_COCLASS);
    EXPECT_TRUE(attr->guid == CLSID_ODBCConnection);
    const UINT impls = attr->cImplTypes;
    coclass->ReleaseTypeAttr(attr);
    ASSERT_EQ(impls, 2u);

    struct Expected {
        const IID* iid;
        INT flags;
    } expected[] = {{&IID__ODBCConnection, IMPLTYPEFLAG_FDEFAULT},
                    {&DIID___ODBCConnection, IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE}};
    for (UINT i = 0; i < impls; ++i) {
        INT flags = 0;
        EXPECT_EQ(coclass->GetImplTypeFlags(i, &flags), S_OK);
        EXPECT_EQ(flags, expected[i].flags);
        HREFTYPE ref = 0;
        ASSERT_EQ(coclass->GetRefTypeOfImplType(i, &ref), S_OK);
        rt::ComPtr<ITypeInfo> iface;
        ASSERT_EQ(coclass->GetRefTypeInfo(ref, iface.put()), S_OK);
        TYPEATTR* ia = nullptr;
        ASSERT_EQ(iface->GetTypeAttr(&ia), S_OK);
        EXPECT_TRUE(ia->guid == *expected[i].iid);
        iface->ReleaseTypeAttr(ia);
    }
}

}  // namespace
}  // namespace nuva::test
