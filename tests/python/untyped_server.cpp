// A server whose object has no type information: IDispatch answered by hand, as some scripting
// servers do. What the binding knows of it comes from GetIDsOfNames and from what Invoke answers.

#include <string>

#include "autort/dispatch.h"
#include "autort/guid.hpp"
#include "autort/object.hpp"
#include "autort/registry.hpp"
#include "autort/server.h"
#include "tests/support/test_server.hpp"
#include "autort/string.hpp"
#include "autort/variant.hpp"

namespace {

// An in-process COM server for one late-bound object. DllRegisterServer writes the keys that lead
// from the program id to the class id and from there to this library; DllGetClassObject then
// supplies the factory. A client turns a member name into an id with GetIDsOfNames and passes that
// id to Invoke, which has to check the kind of call and the arguments itself because no type
// library describes them. The object's own state is the one variant behind Value.
const char* const kProgId = "PythonTest.Untyped";
// {6B0F35A2-58C4-4D0B-9E0C-1D2A7C5E9F31}
const CLSID kClsid = {0x6B0F35A2, 0x58C4, 0x4D0B, {0x9E, 0x0C, 0x1D, 0x2A, 0x7C, 0x5E, 0x9F, 0x31}};

// These ids tie kNames to the switch in Invoke. DISPID_VALUE is 0, which a client may use for the
// default member without asking for a name first.
enum : DISPID { kValue = DISPID_VALUE, kTwice = 1, kItem = 2, kCount = 3, kFail = 4 };

struct Name {
    const char16_t* text;
    DISPID id;
};
const Name kNames[] = {{u"Value", kValue}, {u"Twice", kTwice}, {u"Item", kItem}, {u"Count", kCount}, {u"Fail", kFail}};

// Folds just the letters a to z; other characters must match exactly. The loop stops where the
// shorter string ends, and the last comparison then requires both to have ended: "Item" against
// "Items" compares the terminator with "s" and fails.
bool sameNoCase(const char16_t* a, const char16_t* b) {
    for (; *a && *b; ++a, ++b) {
        char16_t x = *a, y = *b;
        if (x >= u'a' && x <= u'z') x = static_cast<char16_t>(x - 32);
        if (y >= u'a' && y <= u'z') y = static_cast<char16_t>(y - 32);
        if (x != y) return false;
    }
    return *a == *b;
}

std::string ownPath() { return test_server::libraryPath(reinterpret_cast<void*>(&DllGetClassObject)); }

// Value (the default member, read and assigned), Twice(n) a method, Item(i) a parameterised
// property, Count a read-only property, Fail() a method that raises.
class Untyped final : public rt::Implements<Untyped, rt::Object, IDispatch> {
public:
    HRESULT GetTypeInfoCount(UINT* count) override {
        if (!count) return E_POINTER;
        *count = 0;
        return S_OK;
    }
    // With a type info count of 0 no index is valid. The out pointer is cleared so that the caller
    // does not keep a stale one.
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
        if (info) *info = nullptr;
        return DISP_E_BADINDEX;
    }
    // The first name is the member, the others are its argument names, whose ids are parameter
    // positions. {"twice", "N"} gives {1, 0}; {"Item", "n"} gives {2, DISPID_UNKNOWN} and
    // DISP_E_UNKNOWNNAME. The loop goes on after an unknown name so that the whole id array is
    // filled.
    HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
        HRESULT hr = S_OK;
        for (UINT i = 0; i < count; ++i) {
            ids[i] = DISPID_UNKNOWN;
            if (i == 0) {
                for (const Name& n : kNames)
                    if (sameNoCase(names[0], n.text)) ids[0] = n.id;
            } else if (ids[0] == kTwice && sameNoCase(names[i], u"n")) {
                ids[i] = 0;  // Twice's one parameter
            }
            if (ids[i] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
        }
        return hr;
    }
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep,
                   UINT* argErr) override {
        const UINT named = params ? params->cNamedArgs : 0;
        const UINT args = params ? params->cArgs : 0;
        // A client that cannot tell a property read from a method call may set both bits, so the
        // members test for the bit they accept and do not compare the whole flags value.
        const bool get = flags & DISPATCH_PROPERTYGET, call = flags & DISPATCH_METHOD;
        // Done before the switch, so a refused call leaves an empty result. VariantInit frees
        // nothing, so the caller must not pass a variant that still owns something.
        if (result) VariantInit(result);
        switch (id) {
        case kValue:
            if (flags & DISPATCH_PROPERTYPUT) {
                // An assigned value arrives as one argument named DISPID_PROPERTYPUT, which is why
                // it counts in both cArgs and cNamedArgs.
                if (args != 1 || named != 1 || params->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT)
                    return DISP_E_BADPARAMCOUNT;
                // Follows a by-reference argument, so value_ gets the value itself and not a
                // pointer into the caller's variable.
                return VariantCopyInd(value_.put(), &params->rgvarg[0]);
            }
            if (!get && !call) return DISP_E_MEMBERNOTFOUND;
            if (args) return DISP_E_BADPARAMCOUNT;
            return result ? VariantCopy(result, &value_) : S_OK;
        case kCount:
            if (!get || args) return get ? DISP_E_BADPARAMCOUNT : DISP_E_MEMBERNOTFOUND;
            if (result) result->vt = VT_I4, result->lVal = 3;
            return S_OK;
        case kItem: {
            if (!get) return DISP_E_MEMBERNOTFOUND;
            if (args != 1 || named) return DISP_E_BADPARAMCOUNT;
            rt::Variant index;
            // Whatever converts to a Long is accepted, the text "2" as well as the number 2. On
            // failure argErr points at entry 0 of rgvarg, the sole argument.
            if (FAILED(VariantChangeType(index.put(), &params->rgvarg[0], 0, VT_I4))) {
                if (argErr) *argErr = 0;
                return DISP_E_TYPEMISMATCH;
            }
            std::string text = "item " + std::to_string(index.lVal);
            if (result) result->vt = VT_BSTR, result->bstrVal = SysAllocString(rt::fromUtf8(text).c_str());
            return S_OK;
        }
        case kTwice: {
            if (!call) return DISP_E_MEMBERNOTFOUND;
            // The argument may come by position or by name; a named one must carry id 0, the id
            // GetIDsOfNames gives for n.
            if (args != 1 || (named && params->rgdispidNamedArgs[0] != 0)) return DISP_E_BADPARAMCOUNT;
            rt::Variant n;
            if (FAILED(VariantChangeType(n.put(), &params->rgvarg[0], 0, VT_R8))) {
                if (argErr) *argErr = 0;
                return DISP_E_TYPEMISMATCH;
            }
            if (result) result->vt = VT_R8, result->dblVal = n.dblVal * 2;
            return S_OK;
        }
        case kFail:
            if (!call) return DISP_E_MEMBERNOTFOUND;
            // DISP_E_EXCEPTION tells the caller to look here for the details. The structure is
            // zeroed first so that the fields not set below hold no garbage, and the caller frees
            // the two strings.
            if (excep) {
                *excep = EXCEPINFO{};
                excep->scode = static_cast<SCODE>(0x80040077);
                excep->bstrSource = SysAllocString(u"PythonTest.Untyped");
                excep->bstrDescription = SysAllocString(u"failed as asked");
            }
            return DISP_E_EXCEPTION;
        default:
            return DISP_E_MEMBERNOTFOUND;
        }
    }

private:
    rt::Variant value_;
};

using Factory = test_server::ClassFactory<Untyped, IDispatch>;

std::string classKey() { return "HKEY_CLASSES_ROOT\\CLSID\\" + rt::guidToString(kClsid); }
std::string progIdKey() { return std::string("HKEY_CLASSES_ROOT\\") + kProgId; }

}  // namespace

extern "C" {

HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
    return test_server::classObject<Factory>(rclsid, kClsid, riid, ppv);
}

// Unloading while an object is alive would leave its client calling code that is no longer mapped.
HRESULT DllCanUnloadNow(void) { return rt::Object::liveObjects() == 0 ? S_OK : S_FALSE; }

HRESULT DllRegisterServer(void) {
    std::string path = ownPath();
    // Without a path nothing is written, so no class key can end up pointing at an empty library
    // name.
    if (path.empty()) return SELFREG_E_CLASS;
    HRESULT hr = rt::updateRegistry([&](rt::Registry& reg) {
        reg.setString(classKey(), "", "Untyped");
        reg.setString(classKey() + "\\InprocServer32", "", path);
        reg.setString(classKey() + "\\InprocServer32", "ThreadingModel", "Apartment");
        reg.setString(classKey() + "\\ProgID", "", kProgId);
        reg.setString(progIdKey(), "", "Untyped");
        reg.setString(progIdKey() + "\\CLSID", "", rt::guidToString(kClsid));
    });
    return FAILED(hr) ? SELFREG_E_CLASS : S_OK;
}

HRESULT DllUnregisterServer(void) {
    HRESULT hr = rt::updateRegistry([&](rt::Registry& reg) {
        reg.deleteKey(classKey());
        reg.deleteKey(progIdKey());
    });
    return FAILED(hr) ? SELFREG_E_CLASS : S_OK;
}

}  // extern "C"
