/*
 * Finds a button's access key in its caption and routes clicks to the dialog. FLTK's callback and
 * the window's key handling both end in press(), which hands the clicked handler to the host.
 */
#include "platform/ui/fltk/button.h"

#include <FL/Fl.H>

#include <cctype>

namespace nuva::ui::fltk {

namespace {

// A doubled "&&" is skipped as a pair, so "Q&&A &Close" gives 'c'. The first single "&" decides: a
// non-ASCII character after it gives 0, as does a caption without one.
int accessKeyOf(rt::StringView caption) {
    for (size_t i = 0; i + 1 < caption.size(); ++i) {
        if (caption[i] != u'&') continue;
        if (caption[i + 1] == u'&') {
            ++i;
            continue;
        }
        const char16_t c = caption[i + 1];
        return c < 0x80 ? std::tolower(static_cast<unsigned char>(c)) : 0;
    }
    return 0;
}

}  // namespace

FltkButton::FltkButton(const ButtonSpec& spec, FltkFont font, ControlHost& host)
    : Fl_Button(spec.bounds.left, spec.bounds.top, spec.bounds.width, spec.bounds.height),
      host_(host),
      tabIndex_(spec.tabIndex),
      accessKey_(accessKeyOf(spec.caption)) {
    // FLTK draws "&x" as an underlined x, as the caption convention wants.
    copy_label(rt::toUtf8(spec.caption).c_str());
    labelfont(font.face);
    labelsize(font.size);
    callback([](Fl_Widget*, void* self) { static_cast<FltkButton*>(self)->press(); }, this);
}

void FltkButton::press() { host_.run(clicked); }

int FltkButton::handle(int event) {
    switch (event) {
        case FL_FOCUS: {
            const int taken = Fl_Button::handle(event);
            if (taken) host_.focusArrived(*this);
            return taken;
        }
        case FL_SHORTCUT:
            return 0;  // the window's
        default:
            return Fl_Button::handle(event);
    }
}

}  // namespace nuva::ui::fltk
