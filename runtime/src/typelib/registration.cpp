// RegisterTypeLib, UnRegisterTypeLib, LoadRegTypeLib and QueryPathOfRegTypeLib on the registry
// store, with the conventional key layout:
//   HKEY_CLASSES_ROOT\TypeLib\{libid}\<major>.<minor>        = the library's doc string (or name)
//       FLAGS = LIBFLAGS (decimal), HELPDIR = help folder, <lcid>\win32 = path (hex numbers)
//   HKEY_CLASSES_ROOT\Interface\{iid}                       = the interface's name
//       ProxyStubClsid32 = the type-library marshaler, TypeLib = {libid} with Version = major.minor
#include <cstdio>
#include <new>

#include "autort/guid.hpp"
#include "autort/registry.hpp"
#include "autort/typelib.hpp"
#include "typelib/type_lib.hpp"

namespace rt::typelib {
namespace {

// LoadRegTypeLib answers major version 2 of this library without looking in the registry.
constexpr GUID kStdoleLibid = {0x00020430, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
// The marshalers of Automation interfaces: dispinterfaces, and dual or oleautomation interfaces.
const char kPSDispatch[] = "{00020420-0000-0000-C000-000000000046}";
const char kPSOAInterface[] = "{00020424-0000-0000-C000-000000000046}";

// Lowercase without padding or prefix: 1033 becomes "409" and 0 becomes "0".
std::string hex(unsigned v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%x", v);
    return buf;
}

// Both parts are hex, so version 1.10 is named "1.a".
std::string versionKey(unsigned major, unsigned minor) { return hex(major) + "." + hex(minor); }

std::string libKey(const GUID& libid) { return "HKEY_CLASSES_ROOT\\TypeLib\\" + guidToString(libid); }

// Kinds other than SYS_WIN64 and SYS_WIN16 are filed under win32.
const char* platform(SYSKIND kind) { return kind == SYS_WIN64 ? "win64" : kind == SYS_WIN16 ? "win16" : "win32"; }

// "<major>.<minor>" in hex, as the key names it.
bool parseVersion(const std::string& text, unsigned& major, unsigned& minor) {
    // The extra %c catches trailing text. "1.a" converts two fields and passes, "1.0x" converts
    // three and "1" only one, so both are refused.
    char tail = 0;
    return std::sscanf(text.c_str(), "%x.%x%c", &major, &minor, &tail) == 2;
}

// The path registered for a library: the highest minor version at least `minor` of `major`,
// then lcid, its primary language, locale 0.
std::optional<std::string> registeredPath(const Registry& reg, const GUID& libid, unsigned major, unsigned minor,
                                          LCID lcid) {
    // Versions are compared as numbers, not as text. With 1.0, 1.2, 1.a and 2.0 registered, a
    // request for 1.1 picks 1.a, since 10 is greater than 2.
    std::string key = libKey(libid);
    std::optional<unsigned> best;
    std::string bestName;
    for (const std::string& v : reg.subkeys(key)) {
        unsigned mj, mn;
        if (!parseVersion(v, mj, mn) || mj != major || mn < minor) continue;
        // Keeps the key's own spelling for the lookup below, as it may differ from what versionKey
        // would produce.
        if (!best || mn > *best) best = mn, bestName = v;
    }
    if (!best) return std::nullopt;
    // The mask drops the sublanguage, so 0x409 is tried as 409, then 9, then 0. Only the chosen
    // version is searched: if it has no path for these locales, a lower minor version is not
    // tried.
    for (LCID l : {lcid, static_cast<LCID>(lcid & 0x3FF), LCID{0}}) {
        // win32 is preferred when both are present, and an entry under win16 is not found.
        for (const char* p : {"win32", "win64"}) {
            if (auto path = reg.getString(key + "\\" + bestName + "\\" + hex(l) + "\\" + p)) return path;
        }
    }
    return std::nullopt;
}

// Call this only from inside a catch block. It rethrows the exception being handled to sort it by
// type, and with none in flight the bare throw would end the program.
HRESULT registryFailure() {
    try {
        throw;
    } catch (const RegistryError& e) {
        return e.code();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return TYPE_E_REGISTRYACCESS;
    }
}

}  // namespace
}  // namespace rt::typelib

using namespace rt::typelib;

// Everything needed is read from the library before the registry is touched, so an error from the
// library leaves the registry as it was.
extern "C" HRESULT RegisterTypeLib(ITypeLib* ptlib, LPCOLESTR szFullPath, LPCOLESTR szHelpDir) {
    if (!ptlib || !szFullPath) return E_INVALIDARG;
    try {
        TLIBATTR* attr = nullptr;
        if (HRESULT hr = ptlib->GetLibAttr(&attr); FAILED(hr)) return hr;
        // The copy lets the attributes be released at once, so the early returns below have
        // nothing to free.
        TLIBATTR a = *attr;
        ptlib->ReleaseTLibAttr(attr);
        rt::Bstr name, doc;
        if (HRESULT hr = ptlib->GetDocumentation(-1, name.put(), doc.put(), nullptr, nullptr); FAILED(hr)) return hr;

        struct Iface {
            GUID iid;
            std::string name;
            bool dispinterface;
        };
        std::vector<Iface> ifaces;
        for (UINT i = 0, n = ptlib->GetTypeInfoCount(); i < n; ++i) {
            rt::ComPtr<ITypeInfo> info;
            if (HRESULT hr = ptlib->GetTypeInfo(i, info.put()); FAILED(hr)) return hr;
            TYPEATTR* ta = nullptr;
            if (HRESULT hr = info->GetTypeAttr(&ta); FAILED(hr)) return hr;
            bool dual = (ta->wTypeFlags & TYPEFLAG_FDUAL) != 0;
            // Other types, such as coclasses, enums and plain interfaces without the oleautomation
            // flag, get no Interface key.
            bool marshaled = ta->typekind == TKIND_DISPATCH ||
                             (ta->typekind == TKIND_INTERFACE && (ta->wTypeFlags & TYPEFLAG_FOLEAUTOMATION));
            // A dual interface may also be reported as TKIND_DISPATCH. The flag tells it apart, as
            // it needs the other marshaler.
            bool dispinterface = ta->typekind == TKIND_DISPATCH && !dual;
            // The GUID must be copied before the release below frees the structure that holds it.
            GUID iid = ta->guid;
            info->ReleaseTypeAttr(ta);
            if (!marshaled) continue;
            rt::Bstr tn;
            if (HRESULT hr = info->GetDocumentation(MEMBERID_NIL, tn.put(), nullptr, nullptr, nullptr); FAILED(hr))
                return hr;
            ifaces.push_back(Iface{iid, rt::toUtf8(tn.str()), dispinterface});
        }

        std::string path = rt::toUtf8(szFullPath);
        std::string helpDir = szHelpDir ? rt::toUtf8(szHelpDir) : std::string();
        std::string libid = rt::guidToString(a.guid);
        std::string version = versionKey(a.wMajorVerNum, a.wMinorVerNum);
        std::string title = doc.get() ? rt::toUtf8(doc.str()) : rt::toUtf8(name.str());
        // All keys are written in a single update, whose result becomes the result of the call.
        return rt::updateRegistry([&](rt::Registry& reg) {
            std::string key = libKey(a.guid) + "\\" + version;
            reg.setString(key, "", title);
            reg.setString(key + "\\FLAGS", "", std::to_string(a.wLibFlags));
            reg.setString(key + "\\HELPDIR", "", helpDir);
            // For locale 0x409 on SYS_WIN64 this is the subkey 409\win64. Other locales and
            // platforms of the same version keep their own entries.
            reg.setString(key + "\\" + hex(a.lcid) + "\\" + platform(a.syskind), "", path);
            for (const Iface& f : ifaces) {
                std::string ikey = "HKEY_CLASSES_ROOT\\Interface\\" + rt::guidToString(f.iid);
                reg.setString(ikey, "", f.name);
                reg.setString(ikey + "\\ProxyStubClsid32", "", f.dispinterface ? kPSDispatch : kPSOAInterface);
                reg.setString(ikey + "\\TypeLib", "", libid);
                reg.setString(ikey + "\\TypeLib", "Version", version);
            }
        });
    } catch (...) {
        return registryFailure();
    }
}

// Removes one platform entry, then works upwards, deleting each parent only once nothing needs it.
// Interface keys stay until the last locale of the version is gone.
extern "C" HRESULT UnRegisterTypeLib(REFGUID libID, WORD wVerMajor, WORD wVerMinor, LCID lcid, SYSKIND syskind) {
    try {
        std::string version = versionKey(wVerMajor, wVerMinor);
        // Set from inside the update, whose callback returns nothing, and turned into an error
        // code afterwards.
        bool missing = false;
        HRESULT hr = rt::updateRegistry([&](rt::Registry& reg) {
            std::string key = libKey(libID) + "\\" + version;
            std::string entry = key + "\\" + hex(lcid) + "\\" + platform(syskind);
            if (!reg.keyExists(entry)) {
                missing = true;
                return;
            }
            reg.deleteKey(entry);
            // The locale key stays while another platform is registered under it.
            if (reg.subkeys(key + "\\" + hex(lcid)).empty()) reg.deleteKey(key + "\\" + hex(lcid));
            // The version goes once no locale is left under it (FLAGS and HELPDIR are not locales).
            bool locales = false;
            for (const std::string& sub : reg.subkeys(key)) {
                unsigned dummy;
                char tail = 0;
                // Only a name that is entirely hex counts as a locale. "409" converts one field;
                // "FLAGS" converts two, since F is a hex digit and L then fills the tail;
                // "HELPDIR" converts none.
                if (std::sscanf(sub.c_str(), "%x%c", &dummy, &tail) == 1) locales = true;
            }
            if (locales) return;
            reg.deleteKey(key);
            // Leaves a key alone if it still has subkeys or values, such as other versions of this
            // library.
            auto dropIfEmpty = [&](const std::string& k) {
                if (reg.keyExists(k) && reg.subkeys(k).empty() && reg.valueNames(k).empty()) reg.deleteKey(k);
            };
            dropIfEmpty(libKey(libID));
            dropIfEmpty("HKEY_CLASSES_ROOT\\TypeLib");
            // Interfaces registered with this version of the library, and nothing else.
            for (const std::string& iid : reg.subkeys("HKEY_CLASSES_ROOT\\Interface")) {
                std::string ikey = "HKEY_CLASSES_ROOT\\Interface\\" + iid;
                auto owner = reg.getString(ikey + "\\TypeLib");
                auto ver = reg.getString(ikey + "\\TypeLib", "Version");
                // The versions can be compared as text because RegisterTypeLib writes this value
                // with versionKey too. An interface since registered by another version or library
                // names that one and is kept.
                if (owner && ver && rt::guidFromString(*owner) == libID && *ver == version)
                    reg.deleteKey(ikey);
            }
            dropIfEmpty("HKEY_CLASSES_ROOT\\Interface");
        });
        // A failed update is reported ahead of a missing entry.
        if (FAILED(hr)) return hr;
        return missing ? TYPE_E_REGISTRYACCESS : S_OK;
    } catch (...) {
        return registryFailure();
    }
}

// On success the caller owns the returned string and must free it. On failure it is null, with
// TYPE_E_LIBNOTREGISTERED when no version or locale fits.
extern "C" HRESULT QueryPathOfRegTypeLib(REFGUID guid, USHORT wMaj, USHORT wMin, LCID lcid, BSTR* lpbstrPathName) {
    if (!lpbstrPathName) return E_INVALIDARG;
    *lpbstrPathName = nullptr;
    try {
        auto path = registeredPath(rt::Registry::read(), guid, wMaj, wMin, lcid);
        if (!path) return TYPE_E_LIBNOTREGISTERED;
        *lpbstrPathName = rt::allocBstr(rt::fromUtf8(*path));
        return S_OK;
    } catch (...) {
        return registryFailure();
    }
}

extern "C" HRESULT LoadRegTypeLib(REFGUID rguid, WORD wVerMajor, WORD wVerMinor, LCID lcid, ITypeLib** pptlib) {
    if (!pptlib) return E_INVALIDARG;
    *pptlib = nullptr;
    // Minor version and locale are not looked at here, so a request for any 2.x gets the embedded
    // library.
    if (rguid == kStdoleLibid && wVerMajor == 2) {
        rt::ComPtr<ITypeLib> std = rt::standardTypeLib();
        if (!std) return TYPE_E_CANTLOADLIBRARY;
        *pptlib = std.detach();
        return S_OK;
    }
    // Owns the string the query returns, so it is freed on each way out.
    rt::Bstr path;
    if (HRESULT hr = QueryPathOfRegTypeLib(rguid, wVerMajor, wVerMinor, lcid, path.put()); FAILED(hr)) return hr;
    return LoadTypeLib(path.get(), pptlib);
}
