// A minimal in-process server: one creatable class answering ITestWidget.
#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include <string>

#include "autort/guid.hpp"
#include "autort/object.hpp"
#include "autort/registry.hpp"
#include "autort/server.h"
#include "tests/com/test_server/test_widget.h"

namespace {

// Serves one COM class from a shared library and handles its registration. DllGetClassObject hands
// out a Factory for CLSID_TestWidget, the Factory's CreateInstance makes a new Widget, and the
// caller then uses that through ITestWidget. Registration stores the library's own path under the
// class key, so a client can get from the class id to this file. Unregistration deletes the same
// two top-level keys.
class Widget final : public rt::Implements<Widget, rt::Object, ITestWidget> {
public:
    HRESULT Add(int32_t a, int32_t b, int32_t* sum) override {
        if (!sum) return E_POINTER;
        *sum = a + b;
        return S_OK;
    }
    HRESULT LiveObjects(uint32_t* count) override {
        if (!count) return E_POINTER;
        *count = rt::Object::liveObjects();
        return S_OK;
    }
};

class Factory final : public rt::Implements<Factory, rt::Object, IClassFactory> {
public:
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        // *ppv is already null here, so a refused caller is not left with a stale pointer.
        if (outer) return CLASS_E_NOAGGREGATION;
        return rt::make<Widget>()->QueryInterface(riid, ppv);
    }
    HRESULT LockServer(BOOL lock) override {
        if (lock)
            rt::thisModule().add();
        else
            rt::thisModule().remove();
        return S_OK;
    }
};

// The address of a function in this library tells dladdr which file holds it. Empty means that
// lookup failed; if only realpath fails, the loader's name is returned as it is.
std::string ownPath() {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&DllGetClassObject), &info) || !info.dli_fname) return {};
    char resolved[PATH_MAX];
    return realpath(info.dli_fname, resolved) ? std::string(resolved) : std::string(info.dli_fname);
}

const std::string kClassKey = "HKEY_CLASSES_ROOT\\CLSID\\" + rt::guidToString(CLSID_TestWidget);
const std::string kProgIdKey = std::string("HKEY_CLASSES_ROOT\\") + kTestWidgetProgId;

}  // namespace

extern "C" {

HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (rclsid != CLSID_TestWidget) return CLASS_E_CLASSNOTAVAILABLE;
    return rt::make<Factory>()->QueryInterface(riid, ppv);
}

// S_FALSE asks the host to keep the library loaded while objects are still counted.
HRESULT DllCanUnloadNow(void) { return rt::Object::liveObjects() == 0 ? S_OK : S_FALSE; }

HRESULT DllRegisterServer(void) {
    // Lets the tests see how a failing registration is reported.
    if (const char* fail = getenv("AUTORT_TEST_SERVER_FAIL"); fail && *fail) return SELFREG_E_CLASS;
    std::string path = ownPath();
    if (path.empty()) return SELFREG_E_CLASS;
    return rt::updateRegistry([&](rt::Registry& reg) {
        reg.setString(kClassKey, "", "Test Widget");
        reg.setString(kClassKey + "\\InprocServer32", "", path);
        reg.setString(kClassKey + "\\InprocServer32", "ThreadingModel", "Apartment");
        reg.setString(kClassKey + "\\ProgID", "", kTestWidgetProgId);
        reg.setString(kProgIdKey, "", "Test Widget");
        // Leads from the ProgID to the class id, the reverse of the class key's ProgID entry.
        reg.setString(kProgIdKey + "\\CLSID", "", rt::guidToString(CLSID_TestWidget));
    });
}

HRESULT DllUnregisterServer(void) {
    // A variable that is set but empty does not count; any other text, even "0", fails the call
    // before the registry is touched.
    if (const char* fail = getenv("AUTORT_TEST_SERVER_FAIL"); fail && *fail) return SELFREG_E_CLASS;
    return rt::updateRegistry([&](rt::Registry& reg) {
        reg.deleteKey(kClassKey);
        reg.deleteKey(kProgIdKey);
    });
}

}  // extern "C"
