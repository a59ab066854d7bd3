// systemToolkit() for NUVA.dll: the toolkit library (entry.h) is loaded from the folder of the
// library that holds this code, on the first call, and stays loaded: the dialogs it makes live
// as long as their threads.
#include <dlfcn.h>

#include <mutex>
#include <string>

#include "autort/error.hpp"
#include "autort/string.hpp"
#include "platform/ui/errors.h"
#include "platform/ui/library/entry.h"

namespace nuva::ui {

namespace {

std::string ownFolder() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&ownFolder), &info) == 0 || info.dli_fname == nullptr) return ".";
    const std::string path = info.dli_fname;
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

[[noreturn]] void notInstalled(const std::string& why) {
    rt::raise(errors::DialogNotInstalled,
              rt::fromUtf8("Connection dialog not installed: install the package " NUVA_DIALOG_PACKAGE " (" + why + ")"));
}

Toolkit& load() {
    const std::string path = ownFolder() + "/" NUVA_DIALOG_FILE;
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (library == nullptr) {
        const char* why = dlerror();
        notInstalled(why != nullptr ? why : path);
    }
    auto entry = reinterpret_cast<library::Entry>(dlsym(library, library::kEntryName));
    Toolkit* toolkit = entry != nullptr ? entry(NUVA_VERSION) : nullptr;
    if (toolkit == nullptr) {
        dlclose(library);
        notInstalled(path + " is not the dialog of version " NUVA_VERSION);
    }
    return *toolkit;
}

}  // namespace

Toolkit& systemToolkit() {
    static std::mutex mutex;
    static Toolkit* toolkit = nullptr;
    std::lock_guard held(mutex);
    if (toolkit == nullptr) toolkit = &load();  // a failed load is tried again on the next call
    return *toolkit;
}

}  // namespace nuva::ui
