// Self-registration. The library file is its own type library: RegisterTypeLib records it and,
// for every interface in it, the type-library marshaler. The classes come from the coclasses of
// that same library, so what is registered cannot drift from what the file describes:
//
//   HKCR\CLSID\{clsid}                 @ = NUVA.<Class>
//       InprocServer32                 @ = <this file>, ThreadingModel = Apartment
//       TypeLib                        @ = {libid}
//       ProgID                         @ = NUVA.<Class>   (creatable classes only)
//   HKCR\NUVA.<Class>\CLSID            @ = {clsid}        (creatable classes only)
//
// DataSet and DataColumn get class entries too, so that a client asking for one reaches this
// library and hears its refusal (CLASS_E_CLASSNOTAVAILABLE) rather than "not registered".
//
// The type library is registered language-neutral (locale 0), although it says 1033 itself: a
// client asking for any locale falls back to 0 and finds it, while one registered under 409
// would stay hidden from a client asking for the neutral locale.
#include <dlfcn.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "autort/guid.hpp"
#include "autort/object.hpp"
#include "autort/oleauto.h"
#include "autort/registry.hpp"
#include "autort/server.h"
#include "autort/typelib.hpp"
#include "autort/string.hpp"
#include "NUVA.h"

namespace {

const char kClassesRoot[] = "HKEY_CLASSES_ROOT\\";

struct ClassEntry {
    GUID clsid;
    std::string progId;  // <library>.<class>
    bool creatable;
};

struct Described {
    rt::ComPtr<ITypeLib> lib;
    TLIBATTR attr{};
    std::vector<ClassEntry> classes;
};

// The path of this library file, absolute, as the loader found it.
std::string ownPath() {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&DllRegisterServer), &info) || !info.dli_fname) return {};
    char resolved[PATH_MAX];
    if (!realpath(info.dli_fname, resolved)) return {};
    return resolved;
}

HRESULT describe(const std::string& path, Described& out) {
    if (path.empty()) return SELFREG_E_TYPELIB;
    rt::String file = rt::fromUtf8(path);
    if (HRESULT hr = LoadTypeLib(file.c_str(), out.lib.put()); FAILED(hr)) return hr;
    TLIBATTR* attr = nullptr;
    if (HRESULT hr = out.lib->GetLibAttr(&attr); FAILED(hr)) return hr;
    out.attr = *attr;
    out.lib->ReleaseTLibAttr(attr);
    rt::Bstr libName;
    if (HRESULT hr = out.lib->GetDocumentation(-1, libName.put(), nullptr, nullptr, nullptr); FAILED(hr)) return hr;
    for (UINT i = 0, n = out.lib->GetTypeInfoCount(); i < n; ++i) {
        TYPEKIND kind{};
        if (HRESULT hr = out.lib->GetTypeInfoType(i, &kind); FAILED(hr)) return hr;
        if (kind != TKIND_COCLASS) continue;
        rt::ComPtr<ITypeInfo> info;
        if (HRESULT hr = out.lib->GetTypeInfo(i, info.put()); FAILED(hr)) return hr;
        TYPEATTR* ta = nullptr;
        if (HRESULT hr = info->GetTypeAttr(&ta); FAILED(hr)) return hr;
        ClassEntry entry{ta->guid, {}, (ta->wTypeFlags & TYPEFLAG_FCANCREATE) != 0};
        info->ReleaseTypeAttr(ta);
        rt::Bstr className;
        if (HRESULT hr = out.lib->GetDocumentation(static_cast<INT>(i), className.put(), nullptr, nullptr, nullptr);
            FAILED(hr))
            return hr;
        entry.progId = rt::toUtf8(libName.str()) + "." + rt::toUtf8(className.str());
        out.classes.push_back(std::move(entry));
    }
    return S_OK;
}

// The library as RegisterTypeLib should record it: the same in everything but the locale.
class NeutralLocaleView final : public rt::Implements<NeutralLocaleView, rt::Object, ITypeLib> {
public:
    explicit NeutralLocaleView(rt::ComPtr<ITypeLib> lib) : lib_(std::move(lib)) {}

    UINT GetTypeInfoCount() override { return lib_->GetTypeInfoCount(); }
    HRESULT GetTypeInfo(UINT index, ITypeInfo** out) override { return lib_->GetTypeInfo(index, out); }
    HRESULT GetTypeInfoType(UINT index, TYPEKIND* kind) override { return lib_->GetTypeInfoType(index, kind); }
    HRESULT GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** out) override { return lib_->GetTypeInfoOfGuid(guid, out); }
    HRESULT GetLibAttr(TLIBATTR** out) override {
        if (!out) return E_INVALIDARG;
        *out = nullptr;
        TLIBATTR* attr = nullptr;
        if (HRESULT hr = lib_->GetLibAttr(&attr); FAILED(hr)) return hr;
        TLIBATTR copy = *attr;
        lib_->ReleaseTLibAttr(attr);
        copy.lcid = 0;
        *out = new (std::nothrow) TLIBATTR(copy);
        return *out ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT GetTypeComp(ITypeComp** out) override { return lib_->GetTypeComp(out); }
    HRESULT GetDocumentation(INT index, BSTR* name, BSTR* doc, DWORD* context, BSTR* file) override {
        return lib_->GetDocumentation(index, name, doc, context, file);
    }
    HRESULT IsName(LPOLESTR name, ULONG hash, BOOL* found) override { return lib_->IsName(name, hash, found); }
    HRESULT FindName(LPOLESTR name, ULONG hash, ITypeInfo** infos, MEMBERID* ids, USHORT* found) override {
        return lib_->FindName(name, hash, infos, ids, found);
    }
    void ReleaseTLibAttr(TLIBATTR* attr) override { delete attr; }

private:
    rt::ComPtr<ITypeLib> lib_;
};

std::string classKey(const GUID& clsid) { return kClassesRoot + std::string("CLSID\\") + rt::guidToString(clsid); }

void writeClasses(rt::Registry& reg, const Described& d, const std::string& path) {
    const std::string libid = rt::guidToString(d.attr.guid);
    for (const ClassEntry& c : d.classes) {
        const std::string key = classKey(c.clsid);
        const std::string clsid = rt::guidToString(c.clsid);
        reg.setString(key, "", c.progId);
        reg.setString(key + "\\InprocServer32", "", path);
        reg.setString(key + "\\InprocServer32", "ThreadingModel", "Apartment");
        reg.setString(key + "\\TypeLib", "", libid);
        if (!c.creatable) continue;
        reg.setString(key + "\\ProgID", "", c.progId);
        reg.setString(kClassesRoot + c.progId, "", c.progId);
        reg.setString(kClassesRoot + c.progId + "\\CLSID", "", clsid);
    }
}

void removeClasses(rt::Registry& reg, const Described& d) {
    for (const ClassEntry& c : d.classes) {
        reg.deleteKey(classKey(c.clsid));
        // The identifier goes only while it still names this class.
        const std::string progKey = kClassesRoot + c.progId;
        auto named = reg.getString(progKey + "\\CLSID");
        if (named && rt::guidFromString(*named) == c.clsid) reg.deleteKey(progKey);
    }
}

std::string typeLibEntry(const TLIBATTR& a) {
    char version[32];
    std::snprintf(version, sizeof version, "%x.%x", a.wMajorVerNum, a.wMinorVerNum);
    return kClassesRoot + std::string("TypeLib\\") + rt::guidToString(a.guid) + "\\" + version + "\\0\\win32";
}

}  // namespace

extern "C" HRESULT DllRegisterServer(void) {
    const std::string path = ownPath();
    Described d;
    if (FAILED(describe(path, d))) return SELFREG_E_TYPELIB;
    const rt::String file = rt::fromUtf8(path);
    try {
        auto neutral = rt::make<NeutralLocaleView>(d.lib);
        if (FAILED(RegisterTypeLib(neutral.get(), file.c_str(), nullptr))) return SELFREG_E_TYPELIB;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    if (FAILED(rt::updateRegistry([&](rt::Registry& reg) { writeClasses(reg, d, path); }))) {
        // Leave nothing half registered.
        UnRegisterTypeLib(d.attr.guid, d.attr.wMajorVerNum, d.attr.wMinorVerNum, 0, d.attr.syskind);
        return SELFREG_E_CLASS;
    }
    return S_OK;
}

extern "C" HRESULT DllUnregisterServer(void) {
    Described d;
    if (FAILED(describe(ownPath(), d))) return SELFREG_E_TYPELIB;
    if (FAILED(rt::updateRegistry([&](rt::Registry& reg) { removeClasses(reg, d); }))) return SELFREG_E_CLASS;
    // Unregistering what was never registered is no failure: afterwards nothing of it is there.
    // Only the file this unregistration writes counts: the other one's entries stay.
    bool registered = false;
    try {
        registered = rt::Registry::read(rt::Registry::path()).keyExists(typeLibEntry(d.attr));
    } catch (const rt::RegistryError&) {
        return SELFREG_E_TYPELIB;
    }
    if (registered &&
        FAILED(UnRegisterTypeLib(d.attr.guid, d.attr.wMajorVerNum, d.attr.wMinorVerNum, 0, d.attr.syskind)))
        return SELFREG_E_TYPELIB;
    return S_OK;
}
