// Class creation and the registry's class names.
#include <cstring>

#include "autort/apartment.hpp"
#include "autort/com.h"
#include "autort/guid.hpp"
#include "autort/registry.hpp"
#include "autort/string.hpp"
#include "com/class_loader.hpp"
#include "com/global_interface_table.hpp"
#include "com/host_apartment.hpp"

namespace {

size_t olestrlen(const OLECHAR* s) {
    size_t n = 0;
    while (s[n]) ++n;
    return n;
}

// A ProgID names a key directly below HKEY_CLASSES_ROOT.
bool plausibleProgId(std::string_view progId) {
    // A backslash would make the registry path reach a deeper key, and an empty name would leave
    // no key name at all.
    return !progId.empty() && progId.find('\\') == std::string_view::npos;
}

}  // namespace

extern "C" {

// Finds the class object for the calling thread's apartment, which must exist. The output is
// nulled before the other checks, so a caller sees null after an early failure.
HRESULT CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, void* pvReserved, REFIID riid, void** ppv) {
    if (!ppv) return E_INVALIDARG;
    *ppv = nullptr;
    std::shared_ptr<rt::Apartment> apartment = rt::Apartment::current();
    if (!apartment) return CO_E_NOTINITIALIZED;
    if (pvReserved) return E_INVALIDARG;
    // Only in-process servers are offered, so a request that leaves that context out is answered
    // as if the class were not registered.
    if (!(dwClsContext & CLSCTX_INPROC_SERVER)) return REGDB_E_CLASSNOTREG;
    // Apartment-threaded classes never live in the multithreaded apartment.
    if (apartment->multithreaded() && rt::marshal::needsSingleThreaded(rclsid))
        return rt::marshal::hostClassObject(rclsid, riid, ppv);
    return rt::com::getClassObject(rclsid, riid, ppv, apartment->id());
}

// Gets the class factory through CoGetClassObject and asks it for the object, so the apartment
// rules there apply here too.
HRESULT CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (!rt::Apartment::inApartment()) return CO_E_NOTINITIALIZED;
    if (pUnkOuter) return CLASS_E_NOAGGREGATION;
    // The runtime supplies this class itself, so neither the registry nor the requested context is
    // consulted.
    if (rclsid == CLSID_StdGlobalInterfaceTable) return rt::marshal::globalInterfaceTable(riid, ppv);
    rt::ComPtr<IClassFactory> factory;
    HRESULT hr = CoGetClassObject(rclsid, dwClsContext, nullptr, IID_IClassFactory, factory.putVoid());
    if (FAILED(hr)) return hr;
    hr = factory->CreateInstance(nullptr, riid, ppv);
    // A factory may fail and still leave something in the output; the caller must see null on
    // failure.
    if (FAILED(hr)) *ppv = nullptr;
    return hr;
}

void CoFreeUnusedLibraries(void) {
    // Holding the shared pointer keeps the apartment object alive during the call. A thread in no
    // apartment has nothing to unload.
    if (std::shared_ptr<rt::Apartment> apartment = rt::Apartment::current())
        rt::com::freeUnusedLibraries(apartment->id());
}

// Reads the CLSID value below the ProgID's key. The output is written only on success.
HRESULT CLSIDFromProgID(LPCOLESTR lpszProgID, CLSID* lpclsid) {
    if (!lpszProgID || !lpclsid) return E_INVALIDARG;
    try {
        std::string progId = rt::toUtf8(rt::StringView(lpszProgID, olestrlen(lpszProgID)));
        if (!plausibleProgId(progId)) return CO_E_CLASSSTRING;
        std::optional<std::string> text = rt::Registry::read().getString("HKEY_CLASSES_ROOT\\" + progId + "\\CLSID");
        std::optional<GUID> clsid = text ? rt::guidFromString(*text) : std::nullopt;
        // A missing entry and text that is not a GUID give the same error.
        if (!clsid) return CO_E_CLASSSTRING;
        *lpclsid = *clsid;
        return S_OK;
    } catch (const rt::RegistryError& e) {
        // A path that the registry rejects as invalid came from the caller's text, so it is
        // reported as a bad class string; other registry errors pass through.
        return e.code() == E_INVALIDARG ? CO_E_CLASSSTRING : e.code();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        // No exception may leave a function with C linkage that other languages call.
        return E_UNEXPECTED;
    }
}

// On success the caller owns the returned string and frees it with CoTaskMemFree; on failure the
// output stays null.
HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* lplpszProgID) {
    if (!lplpszProgID) return E_INVALIDARG;
    *lplpszProgID = nullptr;
    try {
        std::optional<std::string> progId =
            rt::Registry::read().getString("HKEY_CLASSES_ROOT\\CLSID\\" + rt::guidToString(clsid) + "\\ProgID");
        if (!progId || progId->empty()) return REGDB_E_CLASSNOTREG;
        rt::String text = rt::fromUtf8(*progId);
        // One extra unit holds the NUL: a name of 3 characters needs 4 units, or 8 bytes. The copy
        // below brings the NUL along from c_str.
        auto* out = static_cast<OLECHAR*>(CoTaskMemAlloc((text.size() + 1) * sizeof(OLECHAR)));
        if (!out) return E_OUTOFMEMORY;
        std::memcpy(out, text.c_str(), (text.size() + 1) * sizeof(OLECHAR));
        *lplpszProgID = out;
        return S_OK;
    } catch (const rt::RegistryError& e) {
        return e.code();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_UNEXPECTED;
    }
}

// The braced form, or else a ProgID; null is CLSID_NULL.
HRESULT CLSIDFromString(LPCOLESTR lpsz, CLSID* pclsid) {
    if (!pclsid) return E_INVALIDARG;
    if (!lpsz) {
        *pclsid = CLSID_NULL;
        return S_OK;
    }
    // The GUID form is tried first, so the registry is read only for text that does not parse as
    // one.
    if (std::optional<GUID> g = rt::guidFromString(rt::StringView(lpsz, olestrlen(lpsz)))) {
        *pclsid = *g;
        return S_OK;
    }
    CLSID fromProgId{};
    // Every failure of the lookup, even lack of memory, is reported as a bad class string.
    if (FAILED(CLSIDFromProgID(lpsz, &fromProgId))) return CO_E_CLASSSTRING;
    *pclsid = fromProgId;
    return S_OK;
}

}  // extern "C"
