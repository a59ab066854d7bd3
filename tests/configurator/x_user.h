// A user at the X display, played through the XTEST extension on a connection of its own: the
// server turns its key presses and mouse clicks into real input events for the dialog, which
// FLTK receives and handles as it would a person's.
#pragma once

#include <X11/Xlib.h>

#include <string>
#include <string_view>

namespace nuva::testing {

class XUser {
public:
    XUser();  // opens $DISPLAY; throws std::runtime_error without a display or XTEST
    ~XUser();
    XUser(const XUser&) = delete;
    XUser& operator=(const XUser&) = delete;

    ::Display* display() const noexcept { return display_; }

    // Gives the window the keyboard focus, as a window manager would.
    void focus(Window window);
    // Types text of printable ASCII characters (Shift where the keymap needs it).
    void type(std::string_view text);
    // One key by its keysym name ("Tab", "BackSpace", "Escape", "Return"), with Alt or Shift.
    void key(const char* keysymName, bool alt = false, bool shift = false);
    // A left click at a point of the window's client area.
    void click(Window window, int x, int y);
    // Waits until the server has handled everything sent so far.
    void sync();

    // The window's origin on the screen.
    void originOf(Window window, int& x, int& y);

private:
    void press(unsigned keycode, bool down);
    unsigned keycodeOf(unsigned long keysym, bool& shift);

    ::Display* display_ = nullptr;
};

}  // namespace nuva::testing
