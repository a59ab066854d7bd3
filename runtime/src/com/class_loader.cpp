#include "com/class_loader.hpp"

#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "autort/com.h"
#include "autort/guid.hpp"
#include "autort/registry.hpp"
#include "com/load_diagnostic.hpp"

namespace rt::com {
namespace {

struct Server {
    void* handle = nullptr;
    LPFNGETCLASSOBJECT getClassObject = nullptr;
    LPFNCANUNLOADNOW canUnloadNow = nullptr;  // null: the library stays loaded
    std::vector<uint64_t> users;              // apartments that took a class object

    bool usedBy(uint64_t apartment) const { return std::find(users.begin(), users.end(), apartment) != users.end(); }
    void dropUser(uint64_t apartment) { users.erase(std::remove(users.begin(), users.end(), apartment), users.end()); }
    bool agreesToUnload() const { return canUnloadNow && canUnloadNow() == S_OK; }
};

// Loaded servers by the path they were registered under; several spellings of one file share
// one entry (dlopen hands out the same handle for them). Never destroyed: unloading libraries
// while the process exits would pull code from under objects that still live.
struct Table {
    // Recursive: a server may create objects of other servers while it loads or hands out a
    // class object.
    std::recursive_mutex mutex;
    std::map<std::string, std::shared_ptr<Server>> byPath;
};
Table& table() {
    static Table* t = new Table;
    return *t;
}

bool fileMissing(const std::string& path) {
    if (path.find('/') == std::string::npos) return true;  // searched for by dlopen, which found nothing
    struct stat st {};
    return ::stat(path.c_str(), &st) != 0;
}

// The entry for a path, loading the library when no entry has it yet. Called under the mutex.
HRESULT load(Table& t, const std::string& path, std::shared_ptr<Server>& out) {
    if (auto it = t.byPath.find(path); it != t.byPath.end()) {
        out = it->second;
        return S_OK;
    }
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = ::dlerror();
        setLoadDiagnostic(why ? why : ("cannot load " + path));
        return fileMissing(path) ? CO_E_DLLNOTFOUND : CO_E_ERRORINDLL;
    }
    for (const auto& [otherPath, server] : t.byPath) {
        if (server->handle == handle) {
            ::dlclose(handle);  // keep one reference per server, whatever the spelling
            t.byPath.emplace(path, server);
            out = server;
            return S_OK;
        }
    }
    auto server = std::make_shared<Server>();
    server->handle = handle;
    server->getClassObject = reinterpret_cast<LPFNGETCLASSOBJECT>(::dlsym(handle, "DllGetClassObject"));
    server->canUnloadNow = reinterpret_cast<LPFNCANUNLOADNOW>(::dlsym(handle, "DllCanUnloadNow"));
    if (!server->getClassObject) {
        setLoadDiagnostic(path + " does not export DllGetClassObject");
        ::dlclose(handle);
        return CO_E_ERRORINDLL;
    }
    t.byPath.emplace(path, server);
    out = std::move(server);
    return S_OK;
}

HRESULT serverPath(const CLSID& clsid, std::string& path) {
    try {
        std::optional<std::string> registered =
            Registry::read().getString("HKEY_CLASSES_ROOT\\CLSID\\" + guidToString(clsid) + "\\InprocServer32");
        if (!registered || registered->empty()) {
            setLoadDiagnostic("class " + guidToString(clsid) + " has no InprocServer32 library registered");
            return REGDB_E_CLASSNOTREG;
        }
        path = std::move(*registered);
        return S_OK;
    } catch (const RegistryError& e) {
        setLoadDiagnostic(e.what());
        return e.code();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

}  // namespace

HRESULT getClassObject(const CLSID& clsid, const IID& riid, void** ppv, uint64_t apartment) noexcept {
    setLoadDiagnostic({});
    std::string path;
    if (HRESULT hr = serverPath(clsid, path); FAILED(hr)) return hr;
    Table& t = table();
    // Held across DllGetClassObject, so that no CoFreeUnusedLibraries unloads the library
    // before the class object it hands out counts as alive.
    std::lock_guard<std::recursive_mutex> lock(t.mutex);
    std::shared_ptr<Server> server;
    try {
        if (HRESULT hr = load(t, path, server); FAILED(hr)) return hr;
        if (!server->usedBy(apartment)) server->users.push_back(apartment);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    HRESULT hr = server->getClassObject(clsid, riid, ppv);
    if (FAILED(hr)) {
        *ppv = nullptr;
    } else if (!*ppv) {
        hr = E_UNEXPECTED;
    }
    return hr;
}

namespace {

enum class Pass { Free, EndAndUnload, EndOnly };

void sweep(uint64_t apartment, Pass pass) noexcept {
    Table& t = table();
    std::lock_guard<std::recursive_mutex> lock(t.mutex);
    std::vector<std::shared_ptr<Server>> servers;
    for (const auto& [path, server] : t.byPath)
        if (std::find(servers.begin(), servers.end(), server) == servers.end()) servers.push_back(server);
    for (const std::shared_ptr<Server>& server : servers) {
        if (!server->usedBy(apartment) && !server->users.empty()) continue;  // other apartments' business
        if (pass == Pass::Free) {
            if (!server->agreesToUnload()) continue;
            server->dropUser(apartment);
            if (!server->users.empty()) continue;
        } else {
            server->dropUser(apartment);
            if (pass == Pass::EndOnly || !server->users.empty() || !server->agreesToUnload()) continue;
        }
        bool listed = false;
        for (auto it = t.byPath.begin(); it != t.byPath.end();) {
            if (it->second == server) {
                listed = true;
                it = t.byPath.erase(it);
            } else {
                ++it;
            }
        }
        if (listed) ::dlclose(server->handle);  // unless DllCanUnloadNow itself got it unloaded
    }
}

}  // namespace

void freeUnusedLibraries(uint64_t apartment) noexcept { sweep(apartment, Pass::Free); }

void apartmentEnded(uint64_t apartment, bool mayUnload) noexcept {
    sweep(apartment, mayUnload ? Pass::EndAndUnload : Pass::EndOnly);
}

}  // namespace rt::com
