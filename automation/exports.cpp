// The class-object exports. Only ODBCConnection is made by clients; DataSet and DataColumn come
// from the connection, so their class identifiers are refused like any unknown one.
#include "autort/server.h"
#include "automation/class_factory.h"
#include "NUVA.h"

extern "C" HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (rclsid != CLSID_ODBCConnection) return CLASS_E_CLASSNOTAVAILABLE;
    try {
        return rt::make<nuva::automation::ConnectionFactory>()->QueryInterface(riid, ppv);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

// Class objects are rt::Objects and server locks count too, so one counter answers.
extern "C" HRESULT DllCanUnloadNow(void) { return rt::Object::liveObjects() == 0 ? S_OK : S_FALSE; }
