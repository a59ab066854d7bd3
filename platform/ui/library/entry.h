// The window-toolkit library: the FLTK binding and the window stack it links (FLTK, X11,
// fontconfig) in a library of their own, so that NUVA.dll links none of them and a server without
// a display needs none. NUVA.dll loads it from its own folder when a dialog is first shown.
#pragma once

#include "platform/ui/toolkit.h"

namespace nuva::ui::library {

// The library's one export. The classes of toolkit.h cross between the two libraries, so the
// library hands out its toolkit only to a caller of its own version (null otherwise).
inline constexpr char kEntryName[] = "NuvaDialogToolkit";
using Entry = Toolkit* (*)(const char* version);

}  // namespace nuva::ui::library
