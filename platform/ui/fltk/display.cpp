#include "platform/ui/fltk/display.h"

#include <FL/Fl.H>
#include <FL/x.H>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "autort/error.hpp"
#include "platform/ui/errors.h"
#include "platform/ui/fltk/fonts.h"

namespace nuva::ui::fltk {

namespace {

struct State {
    std::recursive_mutex mutex;
    ::Display* display = nullptr;
    std::atomic<bool> lost{false};
    bool failed = false;
    std::string failure;
    XIOErrorHandler previousIOHandler = nullptr;
    XErrorHandler previousErrorHandler = nullptr;
    XErrorHandler fltkErrorHandler = nullptr;
};

// Never destroyed: dialogs of other threads may outlive the statics at process exit.
State& state() {
    static State* s = new State;
    return *s;
}

// Fl::fatal must not return; an exception is the way out that FLTK's documentation allows, as
// long as FLTK is not called again, which usable() then ensures.
void onFatal(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    State& s = state();
    s.failed = true;
    s.failure = text;
    throw rt::Error(errors::ToolkitFailure, rt::fromUtf8(text));
}

// The component writes no log; FLTK's recoverable errors and warnings are dropped.
void onQuiet(const char*, ...) {}

// Returning from the I/O error handler makes Xlib call the display's exit handler, which
// returns too: the connection is left dead and the process goes on. Other displays of the
// process keep whatever handler they had.
int onIOError(::Display* display) {
    State& s = state();
    if (display == s.display) {
        s.lost = true;
        return 0;
    }
    return s.previousIOHandler ? s.previousIOHandler(display) : 0;
}

void onIOErrorExit(::Display*, void*) { state().lost = true; }

// Protocol errors on FLTK's display go to FLTK's handler (a warning); others to the host's.
int onXError(::Display* display, XErrorEvent* event) {
    State& s = state();
    XErrorHandler next = display == s.display ? s.fltkErrorHandler : s.previousErrorHandler;
    return next ? next(display, event) : 0;
}

}  // namespace

std::unique_lock<std::recursive_mutex> Display::lock() {
    return std::unique_lock<std::recursive_mutex>(state().mutex);
}

void Display::checkUsable() {
    State& s = state();
    if (s.lost) rt::raise(errors::DisplayLost, errors::DisplayLostText);
    if (s.failed) rt::raise(errors::ToolkitFailure, rt::fromUtf8(s.failure));
}

bool Display::usable() noexcept {
    State& s = state();
    return !s.lost && !s.failed;
}

void Display::open() {
    auto held = lock();
    State& s = state();
    checkUsable();
    if (s.display) return;

    // Fonts must be known to fontconfig before FLTK opens its first one.
    addApplicationFonts();

    // FLTK's own opening ends the process when there is no display; opening it here and
    // handing it over keeps that decision with the caller.
    ::Display* display = XOpenDisplay(nullptr);
    if (!display) rt::raise(errors::CannotOpenDisplay, errors::CannotOpenDisplayText);

    Fl::fatal = onFatal;
    Fl::error = onQuiet;
    Fl::warning = onQuiet;
    s.previousErrorHandler = XSetErrorHandler(nullptr);
    XSetErrorHandler(s.previousErrorHandler);
    s.previousIOHandler = XSetIOErrorHandler(nullptr);
    XSetIOErrorHandler(s.previousIOHandler);

    s.display = display;
    fl_open_display(display);
    // fl_open_display installs FLTK's handlers; FLTK's I/O handler is fatal, so it is replaced.
    s.fltkErrorHandler = XSetErrorHandler(onXError);
    XSetIOErrorHandler(onIOError);
    XSetIOErrorExitHandler(display, onIOErrorExit, nullptr);
    registerFonts();
}

}  // namespace nuva::ui::fltk
