// ui::DialogWindow on an FLTK double-buffered window: building it from element specs, the
// focus bookkeeping, the keys that press buttons, and the modal show.
#pragma once

#include <exception>
#include <memory>
#include <vector>

#include "platform/ui/fltk/control.h"
#include "platform/ui/fltk/fonts.h"
#include "platform/ui/toolkit.h"

class Fl_Widget;

namespace nuva::ui::fltk {

class FltkButton;
class IconPixels;
class ModalWindow;

class FltkDialog final : public DialogWindow, private ControlHost {
public:
    explicit FltkDialog(const WindowSpec& spec);
    ~FltkDialog() override;

    void addRectangle(const RectangleSpec& spec) override;
    Label& addLabel(const LabelSpec& spec) override;
    void addPicture(const PictureSpec& spec) override;
    TextBox& addTextBox(const TextBoxSpec& spec) override;
    Button& addButton(const ButtonSpec& spec) override;
    void setEscButton(Button& button) override;
    void showModal() override;
    void hide() override;

private:
    friend class ModalWindow;

    ControlHost& host() noexcept { return *this; }
    void focusArrived(Control& control) override;
    void run(const std::function<void()>& handler) noexcept override;

    // The window's key handling before its children's shortcuts: Esc and the access keys.
    bool pressByKey();
    void closeCommand();
    void insertPainted(std::unique_ptr<Fl_Widget> widget);
    void insertControl(Control& control, std::unique_ptr<Fl_Widget> widget);
    void waitWhileShown();

    // Deletes the window, or leaves it alone once FLTK must not be called any more.
    struct WindowDeleter {
        void operator()(ModalWindow* window) const noexcept;
    };
    std::unique_ptr<ModalWindow, WindowDeleter> window_;
    FltkFont font_;
    std::vector<std::unique_ptr<IconPixels>> icons_;
    int paintedCount_ = 0;
    std::vector<Control*> controls_;  // in tab order
    std::vector<FltkButton*> buttons_;
    FltkButton* escButton_ = nullptr;
    Control* focused_ = nullptr;
    bool showing_ = false;
    std::exception_ptr failure_;
};

}  // namespace nuva::ui::fltk
