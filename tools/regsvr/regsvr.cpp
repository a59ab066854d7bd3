// regsvr: registers an in-process server library, or unregisters it, by calling its export.
//
//   regsvr [-u] <library>
//
// The registry is the runtime's ($AUTOMATION_REGISTRY, else the user's default file).
#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "autort/com.h"
#include "autort/registry.hpp"

namespace {

// Exit codes.
constexpr int kOk = 0;
constexpr int kUsage = 1;
constexpr int kCannotLoad = 2;
constexpr int kNoExport = 3;
constexpr int kExportFailed = 4;

int usage(const char* problem) {
    if (problem) std::fprintf(stderr, "regsvr: %s\n", problem);
    std::fprintf(stderr,
                 "usage: regsvr [-u] <library>\n"
                 "  Calls the library's DllRegisterServer, or with -u its DllUnregisterServer.\n"
                 "  exit codes: 0 done, 1 usage, 2 library not loaded, 3 export missing, 4 export failed\n");
    return kUsage;
}

std::string registryName() {
    try {
        return rt::Registry::path();
    } catch (const rt::RegistryError& e) {
        return e.what();
    }
}

}  // namespace

int main(int argc, char** argv) {
    bool unregister = false;
    const char* library = nullptr;
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (options && arg == "--") {
            options = false;
        } else if (options && arg == "-u") {
            unregister = true;
        } else if (options && (arg == "-h" || arg == "--help")) {
            usage(nullptr);
            return kOk;
        } else if (options && arg.size() > 1 && arg[0] == '-') {
            return usage(("unknown option " + std::string(arg)).c_str());
        } else if (library) {
            return usage("one library at a time");
        } else {
            library = argv[i];
        }
    }
    if (!library) return usage("no library given");

    // The absolute path, so that the library finds and registers itself where it really is
    // (and a bare name means the file here, not one on the library search path).
    char resolved[PATH_MAX];
    if (!realpath(library, resolved)) {
        std::fprintf(stderr, "regsvr: cannot load %s: %s\n", library, std::strerror(errno));
        return kCannotLoad;
    }
    const char* exportName = unregister ? "DllUnregisterServer" : "DllRegisterServer";

    // Registration code may use the object system like any other code.
    HRESULT init = CoInitialize(nullptr);
    int status = kOk;
    {
        // Not unloaded before the process ends: unloading gains nothing here, and a library's
        // dependencies may hold static state that only process exit lets go (FLTK's display
        // device is lost, and reported as a leak, when FLTK is unloaded).
        void* lib = dlopen(resolved, RTLD_NOW | RTLD_LOCAL);
        if (!lib) {
            const char* why = dlerror();
            std::fprintf(stderr, "regsvr: cannot load %s: %s\n", resolved, why ? why : "unknown error");
            status = kCannotLoad;
        } else if (auto fn = reinterpret_cast<LPFNREGISTERSERVER>(dlsym(lib, exportName)); !fn) {
            std::fprintf(stderr, "regsvr: %s does not export %s\n", resolved, exportName);
            status = kNoExport;
        } else if (HRESULT hr = fn(); FAILED(hr)) {
            std::fprintf(stderr, "regsvr: %s in %s failed: 0x%08X\n", exportName, resolved, uint32_t(hr));
            status = kExportFailed;
        } else {
            std::printf("regsvr: %s %s in %s\n", unregister ? "unregistered" : "registered", resolved,
                        registryName().c_str());
        }
    }
    if (SUCCEEDED(init)) CoUninitialize();
    return status;
}
