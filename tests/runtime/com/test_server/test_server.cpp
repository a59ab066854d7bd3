// A minimal in-process server: one creatable class answering ITestWidget.

#include <string>

#include "autort/guid.hpp"
#include "autort/object.hpp"
#include "autort/registry.hpp"
#include "autort/server.h"
#include "tests/runtime/com/test_server/test_widget.h"
#include "tests/support/test_server.hpp"

namespace {

// Its two methods let a client check a call with arguments and a result, and see from outside the
// object count that DllCanUnloadNow decides by.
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

using Factory = test_server::ClassFactory<Widget, ITestWidget>;

// The address of a function in this library tells which loaded file it came from, so the path
// needs no setting.
std::string ownPath() { return test_server::libraryPath(reinterpret_cast<void*>(&DllGetClassObject)); }

// Registering and unregistering share these two keys, so what one writes the other removes.
const std::string kClassKey = "HKEY_CLASSES_ROOT\\CLSID\\" + rt::guidToString(CLSID_TestWidget);
const std::string kProgIdKey = std::string("HKEY_CLASSES_ROOT\\") + kTestWidgetProgId;

}  // namespace

extern "C" {

HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
    return test_server::classObject<Factory>(rclsid, CLSID_TestWidget, riid, ppv);
}

// One object left alive is enough to answer S_FALSE and keep the library loaded, as its code would
// still be needed.
HRESULT DllCanUnloadNow(void) { return rt::Object::liveObjects() == 0 ? S_OK : S_FALSE; }

HRESULT DllRegisterServer(void) {
    // Lets the tests see how a failing registration is reported.
    if (const char* fail = getenv("AUTORT_TEST_SERVER_FAIL"); fail && *fail) return SELFREG_E_CLASS;
    std::string path = ownPath();
    if (path.empty()) return SELFREG_E_CLASS;
    // The empty name stands for a key's default value. The entries link both ways: the class names
    // its ProgID, and the ProgID key leads back to the CLSID.
    return rt::updateRegistry([&](rt::Registry& reg) {
        reg.setString(kClassKey, "", "Test Widget");
        reg.setString(kClassKey + "\\InprocServer32", "", path);
        reg.setString(kClassKey + "\\InprocServer32", "ThreadingModel", "Apartment");
        reg.setString(kClassKey + "\\ProgID", "", kTestWidgetProgId);
        reg.setString(kProgIdKey, "", "Test Widget");
        reg.setString(kProgIdKey + "\\CLSID", "", rt::guidToString(CLSID_TestWidget));
    });
}

HRESULT DllUnregisterServer(void) {
    // The same switch as in registration, tested before any key is deleted, so a forced failure
    // leaves the registry as it was.
    if (const char* fail = getenv("AUTORT_TEST_SERVER_FAIL"); fail && *fail) return SELFREG_E_CLASS;
    return rt::updateRegistry([&](rt::Registry& reg) {
        reg.deleteKey(kClassKey);
        reg.deleteKey(kProgIdKey);
    });
}

}  // extern "C"
