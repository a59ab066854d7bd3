// A single-line text box on FLTK's Fl_Input: the focus and key events of ui::TextBox, and a
// masked mode that draws the password character itself (FLTK's own secret input shows bullets).
#pragma once

#include <FL/Fl_Input.H>

#include <string>

#include "platform/ui/fltk/control.h"
#include "platform/ui/fltk/fonts.h"
#include "platform/ui/toolkit.h"

namespace nuva::ui::fltk {

class FltkTextBox final : public Fl_Input, public TextBox, public Control {
public:
    FltkTextBox(const TextBoxSpec& spec, FltkFont font, ControlHost& host);

    rt::String text() const override;
    void setText(rt::StringView text) override;
    void setSelection(int start, int length) override;
    const rt::String& tag() const override { return tag_; }
    void setTag(rt::String tag) override { tag_ = std::move(tag); }

    Fl_Widget& widget() noexcept override { return *this; }
    int tabIndex() const noexcept override { return tabIndex_; }
    void focusGained() override;
    void focusLost() override;

    int handle(int event) override;
    void draw() override;

private:
    int handleKey();
    int handleMaskedMouse(int event);
    void drawMasked();
    int byteAt(int windowX);
    int textLeft() const;
    int textWidth() const;

    ControlHost& host_;
    int tabIndex_;
    bool inputMethodOff_;
    bool inputMethodDisabled_ = false;
    std::string mask_;  // the password character in UTF-8; empty: not masked
    double scroll_ = 0;
    rt::String tag_;
};

}  // namespace nuva::ui::fltk
