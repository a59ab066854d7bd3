// The process's one connection to the X display, shared by every dialog (FLTK has one).
// FLTK and Xlib end the process on a fatal error unless told otherwise; this is where they are
// told: no failure of the display may terminate the client's process.
#pragma once

#include <mutex>

namespace nuva::ui::fltk {

class Display {
public:
    // FLTK is not thread-safe: every use of it, a modal show included, runs under this lock.
    // Recursive, because a thread's events run inside its modal show.
    static std::unique_lock<std::recursive_mutex> lock();

    // Opens the display and sets FLTK up, once; raises errors::CannotOpenDisplay when there is
    // no display (a later call tries again), and the errors of checkUsable.
    static void open();

    // Raises errors::DisplayLost after the X server went away, errors::ToolkitFailure after FLTK
    // reported a fatal error.
    static void checkUsable();

    // False once FLTK must not be called any more (the display is gone or FLTK failed).
    static bool usable() noexcept;
};

}  // namespace nuva::ui::fltk
