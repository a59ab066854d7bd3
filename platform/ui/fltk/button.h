// A push button on Fl_Button. Its access key and the Esc key are handled by the window, so that
// pressing a button by key clicks it without moving the focus.
#pragma once

#include <FL/Fl_Button.H>

#include <string>

#include "platform/ui/fltk/control.h"
#include "platform/ui/fltk/fonts.h"
#include "platform/ui/toolkit.h"

namespace nuva::ui::fltk {

class FltkButton final : public Fl_Button, public Button, public Control {
public:
    FltkButton(const ButtonSpec& spec, FltkFont font, ControlHost& host);

    // The lower-case letter after the caption's "&", or 0.
    int accessKey() const noexcept { return accessKey_; }
    void press();

    Fl_Widget& widget() noexcept override { return *this; }
    int tabIndex() const noexcept override { return tabIndex_; }

    int handle(int event) override;

private:
    ControlHost& host_;
    int tabIndex_;
    int accessKey_ = 0;
};

}  // namespace nuva::ui::fltk
