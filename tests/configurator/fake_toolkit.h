// A headless stand-in for the window toolkit. It keeps what the dialog sets and plays a user:
// each modal show runs the next script of user actions, which must end with the dialog hidden.
// It follows the toolkit contract of platform/ui/toolkit.h: the focus moves between controls
// with a focus-lost event before the focus-gained one, the first show focuses the lowest tab
// index, later shows keep the focus without events, a click moves the focus to the button first,
// and Esc presses the Esc button without moving the focus.
#pragma once

#include <algorithm>
#include <deque>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/ui/toolkit.h"

namespace nuva::testing {

// Keeps the text with a selection that lies within it: start_ and length_ are never negative and
// their sum does not exceed the text's size. A length_ of 0 is a plain caret.
class FakeTextBox final : public ui::TextBox {
public:
    explicit FakeTextBox(const ui::TextBoxSpec& spec) : spec(spec) {}

    rt::String text() const override { return text_; }
    void setText(rt::StringView text) override {
        text_.assign(text);
        start_ = 0;
        length_ = 0;
    }
    void setSelection(int start, int length) override {
        // start_ is clamped first because the room for the length depends on it: on "abc",
        // setSelection(2, 5) gives start 2 and length 1.
        start_ = std::clamp(start, 0, static_cast<int>(text_.size()));
        length_ = std::clamp(length, 0, static_cast<int>(text_.size()) - start_);
    }
    const rt::String& tag() const override { return tag_; }
    void setTag(rt::String tag) override { tag_ = std::move(tag); }

    // A key that produces a character: the key-press event, then the edit a text box makes.
    void key(char16_t c) {
        // The handler runs before the edit, so it sees the old text, and any text or selection it
        // sets is what the edit then works on.
        if (events.keyPress) events.keyPress();
        if (c == u'\r') return;
        if (c == u'\b') {
            // Backspace without a selection selects the character before the caret and deletes
            // that. At the start of the text nothing is selected and nothing changes.
            if (length_ == 0 && start_ > 0) setSelection(start_ - 1, 1);
            replaceSelection({});
            return;
        }
        replaceSelection(rt::String(1, c));
    }
    // A change that comes without a key press (the context menu's Paste).
    void paste(rt::StringView text) { replaceSelection(text); }

    const ui::TextBoxSpec spec;

private:
    // Typing, deleting and pasting all end here. On "abcd" with start 1 and length 2, "X" gives
    // "aXd" with the caret at 2.
    void replaceSelection(rt::StringView with) {
        text_.replace(static_cast<size_t>(start_), static_cast<size_t>(length_), with);
        start_ += static_cast<int>(with.size());
        length_ = 0;
    }

    rt::String text_;
    rt::String tag_;
    int start_ = 0;
    int length_ = 0;
};

class FakeButton final : public ui::Button {
public:
    explicit FakeButton(const ui::ButtonSpec& spec) : spec(spec) {}
    const ui::ButtonSpec spec;
};

class FakeLabel final : public ui::Label {
public:
    explicit FakeLabel(const ui::LabelSpec& spec) : text_(spec.text) {}
    rt::String text() const override { return text_; }
    void setText(rt::StringView text) override { text_.assign(text); }

private:
    rt::String text_;
};

// Owns the controls and plays the user. A test queues scripts, the dialog's code calls showModal,
// and the script then acts through tab, type, click and the like, which fire the handlers directly
// on the same call stack.
class FakeDialog final : public ui::DialogWindow {
public:
    using Script = std::function<void(FakeDialog&)>;

    void addRectangle(const ui::RectangleSpec&) override {}
    ui::Label& addLabel(const ui::LabelSpec& spec) override { return *labels_.emplace_back(std::make_unique<FakeLabel>(spec)); }
    void addPicture(const ui::PictureSpec&) override {}
    ui::TextBox& addTextBox(const ui::TextBoxSpec& spec) override {
        // Boxes and buttons are held by unique_ptr, so the references handed out and the pointers
        // in controls_ stay valid when the vectors grow.
        auto& box = *boxes_.emplace_back(std::make_unique<FakeTextBox>(spec));
        insertControl(spec.tabIndex, &box, nullptr);
        return box;
    }
    ui::Button& addButton(const ui::ButtonSpec& spec) override {
        auto& button = *buttons_.emplace_back(std::make_unique<FakeButton>(spec));
        insertControl(spec.tabIndex, nullptr, &button);
        return button;
    }
    void setEscButton(ui::Button& button) override { esc_ = &button; }

    void showModal() override {
        if (shown_) throw std::logic_error("shown twice");
        if (scripts.empty()) throw std::logic_error("no user actions for this show");
        // Must be set before focusTo, which throws on a hidden dialog.
        shown_ = true;
        if (!everShown_) {
            everShown_ = true;
            focusTo(0);
        }
        // Taken off the queue before it runs, so a further show finds the next script at the
        // front.
        Script script = std::move(scripts.front());
        scripts.pop_front();
        script(*this);
        if (shown_) throw std::logic_error("the user actions left the dialog open");
    }
    // Clears only the flag; the controls, their text and the focus remain for the next show.
    void hide() override { shown_ = false; }

    // The user's actions.
    void tab() { focusTo((focused_ + 1) % static_cast<int>(controls_.size())); }
    // The focused box is looked up again for each character, so if a key handler hides the dialog,
    // the next key throws.
    void type(rt::StringView keys) {
        for (char16_t c : keys) focusedBox().key(c);
    }
    void paste(rt::StringView text) { focusedBox().paste(text); }
    void click(rt::StringView caption) {
        for (size_t i = 0; i < controls_.size(); ++i) {
            if (controls_[i].button && controls_[i].button->spec.caption == caption) {
                // A text box that loses the focus here gets its focus-lost event before the
                // button's clicked handler runs.
                focusTo(static_cast<int>(i));
                fire(controls_[i].button->clicked);
                return;
            }
        }
        throw std::logic_error("no such button");
    }
    void pressEsc() {
        live();
        if (esc_) fire(esc_->clicked);
    }
    // A closeRequested handler decides for itself whether to hide the dialog; without one, the
    // dialog hides at once.
    void closeBox() {
        live();
        if (closeRequested)
            closeRequested();
        else
            hide();
    }

    std::deque<Script> scripts;

private:
    // One of box and button is set and the other is null. Labels get no entry, so the focus skips
    // them.
    struct Control {
        int tabIndex;
        FakeTextBox* box;
        FakeButton* button;
    };

    void insertControl(int tabIndex, FakeTextBox* box, FakeButton* button) {
        // upper_bound puts a new control after those with an equal tab index, so equal ones keep
        // the order in which they were added.
        auto at = std::upper_bound(controls_.begin(), controls_.end(), tabIndex,
                                   [](int index, const Control& c) { return index < c.tabIndex; });
        controls_.insert(at, Control{tabIndex, box, button});
    }
    void live() const {
        if (!shown_) throw std::logic_error("a user action on a hidden dialog");
    }
    static void fire(const std::function<void()>& handler) {
        if (handler) handler();
    }
    FakeTextBox& focusedBox() {
        live();
        if (focused_ < 0 || !controls_[static_cast<size_t>(focused_)].box)
            throw std::logic_error("typing without a focused text box");
        return *controls_[static_cast<size_t>(focused_)].box;
    }
    void focusTo(int index) {
        live();
        if (index == focused_) return;
        const int previous = focused_;
        // Updated before the events fire, so handlers already find the new focus in place.
        // Focusing the same control again returns above without any event.
        focused_ = index;
        if (previous >= 0 && controls_[static_cast<size_t>(previous)].box)
            fire(controls_[static_cast<size_t>(previous)].box->events.focusLost);
        if (controls_[static_cast<size_t>(index)].box) fire(controls_[static_cast<size_t>(index)].box->events.focusGained);
    }

    std::vector<std::unique_ptr<FakeTextBox>> boxes_;
    std::vector<std::unique_ptr<FakeButton>> buttons_;
    std::vector<std::unique_ptr<FakeLabel>> labels_;
    // In tab order; focused_ is a position in this vector, not a tab index.
    std::vector<Control> controls_;
    ui::Button* esc_ = nullptr;
    // -1 until the first show, which therefore sends no focus-lost event.
    int focused_ = -1;
    bool shown_ = false;
    bool everShown_ = false;
};

class FakeToolkit final : public ui::Toolkit {
public:
    std::unique_ptr<ui::DialogWindow> createDialog(const ui::WindowSpec&) override {
        auto dialog = std::make_unique<FakeDialog>();
        // The caller owns the dialog; last only points to it and is valid as long as the caller
        // keeps it.
        last = dialog.get();
        return dialog;
    }
    FakeDialog* last = nullptr;
};

}  // namespace nuva::testing
