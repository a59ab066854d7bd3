// regsvr: registers an in-process server library, or unregisters it, by calling its export; lists
// what the registries hold.
//
//   regsvr [--machine] [-u] <library>
//   regsvr --list
//
// Registration writes the user's registry ($AUTOMATION_REGISTRY, else the user's default file),
// or with --machine the machine-wide one ($AUTOMATION_MACHINE_REGISTRY, else
// /var/lib/automation/registry.reg), which only root can write.
#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "autort/com.h"
#include "autort/errorinfo.h"
#include "autort/ptr.hpp"
#include "autort/registry.hpp"
#include "autort/string.hpp"

namespace {

// Exit codes.
constexpr int kOk = 0;
constexpr int kUsage = 1;
constexpr int kCannotLoad = 2;
constexpr int kNoExport = 3;
constexpr int kExportFailed = 4;
constexpr int kCannotRead = 5;

// The help goes to standard output when asked for, to standard error after a usage error.
int usage(const char* problem) {
    if (problem) std::fprintf(stderr, "regsvr: %s\n", problem);
    std::fprintf(problem ? stderr : stdout,
                 "Usage: regsvr [--machine] [-u] LIBRARY\n"
                 "  or:  regsvr --list\n"
                 "Registers an in-process Automation server: calls the library's DllRegisterServer, or\n"
                 "with -u its DllUnregisterServer, which write the user's registry file or the\n"
                 "machine-wide one.\n"
                 "\n"
                 "  -u           unregister: remove what the library registered\n"
                 "  --machine    the machine-wide registry instead of the user's (root only)\n"
                 "  --list       where the registries are, and the classes each one registers\n"
                 "  -h, --help   this help\n"
                 "  --version    the version\n"
                 "\n"
                 "Exit status: 0 done, 1 usage, 2 library not loaded, 3 export missing, 4 export failed,\n"
                 "5 a registry unreadable.\n");
    return problem ? kUsage : kOk;
}

std::string registryName() {
    try {
        return rt::Registry::path();
    } catch (const rt::RegistryError& e) {
        return e.what();
    }
}

// Why a write to the machine-wide registry would fail before anything tries it.
std::string machineWriteProblem() {
    std::string folder = rt::Registry::machinePath();
    while (!folder.empty()) {
        size_t slash = folder.rfind('/');
        folder = slash == std::string::npos ? std::string(".") : folder.substr(0, slash ? slash : 1);
        if (::access(folder.c_str(), F_OK) == 0) break;
        if (folder == "/" || folder == ".") break;
    }
    if (::access(folder.c_str(), W_OK) == 0) return {};
    return "the machine-wide registry " + rt::Registry::machinePath() + " is not writable here (" + folder + ": " +
           std::strerror(errno) + "); run as root";
}

// The description of the thread's error information, if something left one.
std::string errorInfoText() {
    rt::ComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, info.put()) != S_OK || !info) return {};
    rt::Bstr description;
    if (FAILED(info->GetDescription(description.put()))) return {};
    return rt::toUtf8(description.str());
}

// One registry file's classes: "<ProgID>  <CLSID>  <server>" a line.
void listFile(const char* title, const std::string& file, const rt::Registry& reg) {
    std::printf("%s registry: %s%s\n", title, file.c_str(), ::access(file.c_str(), F_OK) == 0 ? "" : " (no such file)");
    int count = 0;
    for (const std::string& clsid : reg.subkeys("HKEY_CLASSES_ROOT\\CLSID")) {
        std::string key = "HKEY_CLASSES_ROOT\\CLSID\\" + clsid;
        auto server = reg.getString(key + "\\InprocServer32");
        if (!server) continue;
        auto progId = reg.getString(key + "\\ProgID");
        std::printf("  %-32s %s  %s\n", progId ? progId->c_str() : "-", clsid.c_str(), server->c_str());
        ++count;
    }
    if (!count) std::printf("  (no classes)\n");
}

int list() {
    try {
        // Both read before anything is printed: an unreadable file gives an error alone.
        const std::string user = rt::Registry::userPath(), machine = rt::Registry::machinePath();
        rt::Registry userReg = rt::Registry::read(user), machineReg = rt::Registry::read(machine);
        listFile("user", user, userReg);
        listFile("machine", machine, machineReg);
        std::printf("A class in the user's registry hides the machine's registration of the same class.\n");
        return kOk;
    } catch (const rt::RegistryError& e) {
        std::fprintf(stderr, "regsvr: %s\n", e.what());
        return kCannotRead;
    }
}

}  // namespace

int main(int argc, char** argv) {
    bool unregister = false, machine = false, listing = false;
    const char* library = nullptr;
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (options && arg == "--") {
            options = false;
        } else if (options && arg == "-u") {
            unregister = true;
        } else if (options && arg == "--machine") {
            machine = true;
        } else if (options && arg == "--list") {
            listing = true;
        } else if (options && (arg == "-h" || arg == "--help")) {
            return usage(nullptr);
        } else if (options && arg == "--version") {
            std::printf("regsvr (NUVA) %s\n", NUVA_VERSION);
            return kOk;
        } else if (options && arg.size() > 1 && arg[0] == '-') {
            return usage(("unknown option " + std::string(arg)).c_str());
        } else if (library) {
            return usage("one library at a time");
        } else {
            library = argv[i];
        }
    }
    if (listing) return library || unregister || machine ? usage("--list takes nothing else") : list();
    if (!library) return usage("no library given");
    if (machine) rt::Registry::setScope(rt::RegistryScope::machine);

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
        } else if (HRESULT hr = (SetErrorInfo(0, nullptr), fn()); FAILED(hr)) {
            std::fprintf(stderr, "regsvr: %s in %s failed: 0x%08X\n", exportName, resolved, uint32_t(hr));
            // What the registry (or the library) left behind says why.
            if (const std::string why = errorInfoText(); !why.empty()) std::fprintf(stderr, "regsvr: %s\n", why.c_str());
            if (machine)
                if (std::string problem = machineWriteProblem(); !problem.empty())
                    std::fprintf(stderr, "regsvr: %s\n", problem.c_str());
            status = kExportFailed;
        } else {
            std::printf("regsvr: %s %s in %s\n", unregister ? "unregistered" : "registered", resolved,
                        registryName().c_str());
        }
    }
    if (SUCCEEDED(init)) CoUninitialize();
    return status;
}
