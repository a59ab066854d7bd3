/*
 * Joins the native connection to COM events and class information. The constructor registers the
 * event interface as a connection point and subscribes to the native BeforeConnect notice, which
 * fireBeforeConnect passes on to the sinks under the identifier found in the type library. The two
 * interface methods here refuse a thread other than the owner's.
 */
#include "automation/connection_object.h"

#include "autort/error.hpp"
#include "automation/result_set_objects.h"

namespace nuva::automation {

namespace {

// The identifier that sinks know BeforeConnect by, as the type library gives it.
DISPID beforeConnectId() {
    rt::ComPtr<ITypeLib> lib;
    rt::ComPtr<ITypeInfo> events;
    HRESULT hr = rt::moduleTypeLib(lib.put());
    if (SUCCEEDED(hr)) hr = lib->GetTypeInfoOfGuid(DIID___ODBCConnection, events.put());
    DISPID id = DISPID_UNKNOWN;
    if (SUCCEEDED(hr)) {
        char16_t name[] = u"BeforeConnect";
        LPOLESTR names[] = {name};
        hr = events->GetIDsOfNames(names, 1, &id);
    }
    if (FAILED(hr)) rt::raise(hr, u"The type library of NUVA.dll does not describe its events");
    return id;
}

}  // namespace

ConnectionObject::ConnectionObject() {
    addConnectionPoint(DIID___ODBCConnection);
    ResultSetClasses(automationResultSets());
    subscribeBeforeConnect([this] { fireBeforeConnect(); });
}

ConnectionObject::~ConnectionObject() = default;

// A sink's failure is the sink's own business: the connect goes on, as it does without sinks.
void ConnectionObject::fireBeforeConnect() {
    // The sinks are counted first, so a connect nobody listens to does not load the type library
    // and cannot fail on it.
    if (rt::ConnectionPoint* point = connectionPoint(DIID___ODBCConnection); point && point->sinkCount() > 0)
        point->fire(beforeConnectId());
}

HRESULT ConnectionObject::InterfaceSupportsErrorInfo(REFIID riid) {
    if (!onOwnerThread()) return RPC_E_WRONG_THREAD;
    return rt::SupportErrorInfoFor<_ODBCConnection>::InterfaceSupportsErrorInfo(riid);
}

HRESULT ConnectionObject::GetClassInfo(ITypeInfo** ppTI) {
    if (!ppTI) return E_POINTER;
    *ppTI = nullptr;
    // The out pointer is already null here, so a refused caller is not left with a stale one.
    if (!onOwnerThread()) return RPC_E_WRONG_THREAD;
    rt::ComPtr<ITypeLib> lib;
    if (HRESULT hr = rt::moduleTypeLib(lib.put()); FAILED(hr)) return hr;
    return lib->GetTypeInfoOfGuid(CLSID_ODBCConnection, ppTI);
}

}  // namespace nuva::automation
