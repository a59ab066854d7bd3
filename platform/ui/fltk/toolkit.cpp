/*
 * Supplies the one shared toolkit, which opens the display before it builds each FLTK dialog.
 */
#include "platform/ui/toolkit.h"

#include "platform/ui/fltk/dialog.h"
#include "platform/ui/fltk/display.h"

namespace nuva::ui {

namespace {

class FltkToolkit final : public Toolkit {
public:
    std::unique_ptr<DialogWindow> createDialog(const WindowSpec& spec) override {
        // Stays in scope until the dialog is built.
        auto held = fltk::Display::lock();
        fltk::Display::open();
        return std::make_unique<fltk::FltkDialog>(spec);
    }
};

}  // namespace

Toolkit& systemToolkit() {
    static FltkToolkit toolkit;
    return toolkit;
}

}  // namespace nuva::ui
