// Tahoma when the machine has it (Debian's fonts-wine, added to fontconfig for this process),
// FLTK's sans face otherwise; sizes in points become pixels of a 96-dpi screen.
#pragma once

#include <FL/Enumerations.H>

#include "platform/ui/toolkit.h"

namespace nuva::ui::fltk {

struct FltkFont {
    Fl_Font face = FL_HELVETICA;
    Fl_Fontsize size = 11;
};

// Before the display is opened: makes fonts-wine's folder known to fontconfig when it exists.
void addApplicationFonts();
// After the display is opened: picks the faces (Tahoma or the fallback).
void registerFonts();
// True when Tahoma was found.
bool haveTahoma();

FltkFont toFltk(const Font& font);

}  // namespace nuva::ui::fltk
