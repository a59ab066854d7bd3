/*
 * Decides whether dialogs use Tahoma or FLTK's Helvetica faces, and converts font specs to match.
 * addApplicationFonts() has to run first, so that fontconfig can find Tahoma in the Wine folder.
 * registerFonts() then sets the tahoma flag, which toFltk() reads; a font converted before that
 * gets Helvetica.
 */
#include "platform/ui/fltk/fonts.h"

#include <FL/Fl.H>
#include <fontconfig/fontconfig.h>

#include <cmath>
#include <filesystem>
#include <string_view>

namespace nuva::ui::fltk {

namespace {

constexpr const char* kWineFontFolder = "/usr/share/wine/fonts";
constexpr Fl_Font kTahoma = FL_FREE_FONT;
constexpr Fl_Font kTahomaBold = FL_FREE_FONT + 1;

bool tahoma = false;

// fontconfig answers every request with some font; Tahoma is there only when the best match
// carries its family name.
bool fontconfigHasTahoma() {
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("Tahoma"));
    if (!pattern) return false;
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    bool found = false;
    FcChar8* family = nullptr;
    if (match && FcPatternGetString(match, FC_FAMILY, 0, &family) == FcResultMatch)
        found = std::string_view(reinterpret_cast<const char*>(family)) == "Tahoma";
    if (match) FcPatternDestroy(match);
    FcPatternDestroy(pattern);
    return found;
}

}  // namespace

void addApplicationFonts() {
    static bool added = false;
    std::error_code ignored;
    // The error_code overload keeps a failed lookup from throwing. added stays false until
    // fontconfig accepts the folder, so a later call tries again.
    if (!added && std::filesystem::is_directory(kWineFontFolder, ignored))
        added = FcConfigAppFontAddDir(nullptr, reinterpret_cast<const FcChar8*>(kWineFontFolder));
}

void registerFonts() {
    tahoma = fontconfigHasTahoma();
    if (tahoma) {
        // FLTK's Xft names: the first character gives the style (' ' plain, 'B' bold).
        Fl::set_font(kTahoma, " Tahoma");
        Fl::set_font(kTahomaBold, "BTahoma");
    }
}

bool haveTahoma() { return tahoma; }

FltkFont toFltk(const Font& font) {
    const bool bold = font.weight >= 600;
    FltkFont out;
    out.face = tahoma ? (bold ? kTahomaBold : kTahoma) : (bold ? FL_HELVETICA_BOLD : FL_HELVETICA);
    // 8.25 points * 96 / 72 = 11 pixels; lround takes the nearest whole pixel where the result has
    // a fraction.
    out.size = static_cast<Fl_Fontsize>(std::lround(font.points * 96.0 / 72.0));
    return out;
}

}  // namespace nuva::ui::fltk
