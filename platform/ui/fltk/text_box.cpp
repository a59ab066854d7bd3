#include "platform/ui/fltk/text_box.h"

#include <FL/Fl.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/ui/fltk/text_index.h"

namespace nuva::ui::fltk {

namespace {

// Inner margin between the box's frame and the masked text.
constexpr int kMargin = 2;

std::string_view valueOf(const Fl_Input& input) {
    return std::string_view(input.value(), static_cast<size_t>(input.size()));
}

}  // namespace

FltkTextBox::FltkTextBox(const TextBoxSpec& spec, FltkFont font, ControlHost& host)
    : Fl_Input(spec.bounds.left, spec.bounds.top, spec.bounds.width, spec.bounds.height),
      host_(host),
      tabIndex_(spec.tabIndex),
      inputMethodOff_(spec.inputMethodOff) {
    textfont(font.face);
    textsize(font.size);
    if (spec.passwordChar) {
        // The secret type keeps FLTK from copying the text out and from moving by words.
        type(FL_SECRET_INPUT);
        mask_ = rt::toUtf8(rt::StringView(&spec.passwordChar, 1));
    }
}

rt::String FltkTextBox::text() const { return rt::fromUtf8(valueOf(*this)); }

void FltkTextBox::setText(rt::StringView text) {
    const std::string utf8 = rt::toUtf8(text);
    value(utf8.data(), static_cast<int>(utf8.size()));
    position(0, 0);
}

void FltkTextBox::setSelection(int start, int length) {
    const std::string_view v = valueOf(*this);
    start = std::max(start, 0);
    length = std::clamp(length, 0, std::numeric_limits<int>::max() - start);
    // The caret goes to the end of the selection, the mark to its start.
    position(byteOffsetOf(v, start + length), byteOffsetOf(v, start));
}

void FltkTextBox::focusGained() { host_.run(events.focusGained); }

void FltkTextBox::focusLost() { host_.run(events.focusLost); }

int FltkTextBox::handle(int event) {
    switch (event) {
        case FL_FOCUS: {
            const int taken = Fl_Input::handle(event);
            if (!taken) return 0;
            if (inputMethodOff_ && !inputMethodDisabled_) {
                Fl::disable_im();
                inputMethodDisabled_ = true;
            }
            host_.focusArrived(*this);
            return taken;
        }
        case FL_UNFOCUS:
        case FL_HIDE:
            // A hidden window takes FLTK's focus away without an unfocus event.
            if (inputMethodDisabled_) {
                Fl::enable_im();
                inputMethodDisabled_ = false;
            }
            return Fl_Input::handle(event);
        case FL_KEYBOARD:
            return handleKey();
        case FL_PUSH:
        case FL_DRAG:
        case FL_RELEASE:
            if (!mask_.empty()) return handleMaskedMouse(event);
            return Fl_Input::handle(event);
        default:
            return Fl_Input::handle(event);
    }
}

int FltkTextBox::handleKey() {
    // Alt and Meta combinations are the window's access keys; Esc is its Esc button, Tab moves
    // the focus. None of them is a character for the box.
    if (Fl::event_state() & (FL_ALT | FL_META)) return 0;
    const int key = Fl::event_key();
    if (key == FL_Escape || key == FL_Tab) return 0;
    // Delete produces no character event on the platform this dialog comes from; Backspace,
    // Enter and the Ctrl letters do.
    if (Fl::event_length() > 0 && key != FL_Delete) host_.run(events.keyPress);
    // A single-line box does nothing with Enter, and FLTK would move the focus on.
    if (key == FL_Enter || key == FL_KP_Enter) return 1;
    return Fl_Input::handle(FL_KEYBOARD);
}

int FltkTextBox::textLeft() const { return x() + Fl::box_dx(box()) + kMargin; }

int FltkTextBox::textWidth() const { return std::max(w() - Fl::box_dw(box()) - 2 * kMargin, 1); }

int FltkTextBox::byteAt(int windowX) {
    fl_font(textfont(), textsize());
    const double cell = std::max(fl_width(mask_.c_str()), 1.0);
    const std::string_view v = valueOf(*this);
    const int count = charactersBefore(v, size());
    const int index = static_cast<int>(std::floor((windowX - textLeft() + scroll_ + cell / 2) / cell));
    return byteOffsetOfCharacter(v, std::clamp(index, 0, count));
}

// FLTK's own mouse handling measures the bullets it would draw, so the masked box places the
// caret by the characters it draws.
int FltkTextBox::handleMaskedMouse(int event) {
    if (event == FL_RELEASE) return 1;
    const int at = byteAt(Fl::event_x());
    if (event == FL_DRAG) {
        position(at, mark());
        return 1;
    }
    if (Fl::focus() != this && !take_focus()) return 0;
    if (Fl::event_button() == FL_MIDDLE_MOUSE) {
        position(at, at);
        Fl::paste(*this, 0);
    } else if (Fl::event_clicks()) {
        position(size(), 0);
    } else if (Fl::event_state(FL_SHIFT)) {
        position(at, mark());
    } else {
        position(at, at);
    }
    return 1;
}

void FltkTextBox::draw() {
    if (mask_.empty()) {
        Fl_Input::draw();
        return;
    }
    drawMasked();
}

void FltkTextBox::drawMasked() {
    draw_box(box(), color());
    const int X = textLeft();
    const int W = textWidth();
    const int Y = y() + Fl::box_dy(box());
    const int H = h() - Fl::box_dh(box());

    const std::string_view v = valueOf(*this);
    const int count = charactersBefore(v, size());
    const int caret = charactersBefore(v, position());
    const int anchor = charactersBefore(v, mark());

    fl_font(textfont(), textsize());
    const double cell = fl_width(mask_.c_str());
    const double caretX = caret * cell;
    // Keep the caret in view, and no empty room at the right while text is scrolled away.
    if (caretX - scroll_ > W - 1) scroll_ = caretX - (W - 1);
    if (caretX < scroll_) scroll_ = caretX;
    scroll_ = std::max(0.0, std::min(scroll_, count * cell - (W - 1)));

    const bool focused = Fl::focus() == this;
    const int low = std::min(caret, anchor);
    const int high = std::max(caret, anchor);
    fl_push_clip(X, Y, W, H);
    if (focused && low != high) {
        fl_color(selection_color());
        fl_rectf(X + static_cast<int>(std::lround(low * cell - scroll_)), Y,
                 static_cast<int>(std::lround((high - low) * cell)), H);
    }
    const int baseline = Y + (H - fl_height()) / 2 + fl_height() - fl_descent();
    const Fl_Color selected = fl_contrast(textcolor(), selection_color());
    for (int i = 0; i < count; ++i) {
        fl_color(focused && i >= low && i < high ? selected : textcolor());
        fl_draw(mask_.c_str(), static_cast<int>(mask_.size()), X + static_cast<int>(std::lround(i * cell - scroll_)), baseline);
    }
    if (focused) {
        fl_color(cursor_color());
        fl_yxline(X + static_cast<int>(std::lround(caretX - scroll_)), Y + 2, Y + H - 3);
    }
    fl_pop_clip();
}

}  // namespace nuva::ui::fltk
