// The export of the toolkit library (see entry.h): the FLTK toolkit of platform/ui/fltk.
#include <cstring>
#include <type_traits>

#include "platform/ui/library/entry.h"

extern "C" __attribute__((visibility("default"))) nuva::ui::Toolkit* NuvaDialogToolkit(const char* version) {
    static_assert(std::is_same_v<decltype(&NuvaDialogToolkit), nuva::ui::library::Entry>);
    if (version == nullptr || std::strcmp(version, NUVA_VERSION) != 0) return nullptr;
    return &nuva::ui::systemToolkit();
}
