// The text boxes and buttons of a dialog, as its window sees them.
#pragma once

#include <FL/Fl_Widget.H>

#include <functional>

namespace nuva::ui::fltk {

class Control;

// What a control needs of its window.
class ControlHost {
public:
    // FLTK told the control that it has the focus now.
    virtual void focusArrived(Control& control) = 0;
    // Runs one of the dialog's handlers; an exception ends the modal show, which raises it.
    virtual void run(const std::function<void()>& handler) noexcept = 0;

protected:
    ~ControlHost() = default;
};

class Control {
public:
    virtual ~Control() = default;
    virtual Fl_Widget& widget() noexcept = 0;
    virtual int tabIndex() const noexcept = 0;
    // The focus moved between the window's controls (see ui::TextBoxEvents).
    virtual void focusGained() {}
    virtual void focusLost() {}
};

}  // namespace nuva::ui::fltk
