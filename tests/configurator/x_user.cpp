/*
 * Plays keyboard and mouse input into the X server over a separate connection. Characters and key
 * names become keysyms, then keycodes with a Shift flag, then faked press and release events;
 * clicks are first translated from window to screen coordinates. The public input calls end with a
 * sync, so the server has processed the events when they return. Open connections are listed in a
 * set shared with a process-wide Xlib error handler, which ignores errors on those connections and
 * passes on the rest.
 */
#include "tests/configurator/x_user.h"

#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <mutex>
#include <set>
#include <stdexcept>

namespace nuva::testing {

namespace {

std::mutex userDisplaysMutex;
std::set<::Display*> userDisplays;
XErrorHandler previousHandler = nullptr;

// A request of the user that the server refuses (a window that has just gone, say) is the test's
// to notice, not a reason to end the process as Xlib's default handler would. Errors on other
// connections go on to the handler that was there before.
int onUserError(::Display* display, XErrorEvent* event) {
    {
        // The inner scope releases the lock before the earlier handler runs, as that one may never
        // return.
        std::lock_guard lock(userDisplaysMutex);
        if (userDisplays.count(display)) return 0;
    }
    return previousHandler ? previousHandler(display, event) : 0;
}

}  // namespace

XUser::XUser() {
    static std::once_flag installed;
    // Once per process: a second installation would get onUserError back as the previous handler,
    // which would then call itself without end.
    std::call_once(installed, [] { previousHandler = XSetErrorHandler(onUserError); });
    display_ = XOpenDisplay(nullptr);
    if (!display_) throw std::runtime_error("no X display: run the tests through scripts/test (DISPLAY)");
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display_, &event, &error, &major, &minor)) {
        // The destructor does not run when a constructor throws, so the connection is closed here.
        XCloseDisplay(display_);
        throw std::runtime_error("the X server has no XTEST extension");
    }
    std::lock_guard lock(userDisplaysMutex);
    userDisplays.insert(display_);
}

XUser::~XUser() {
    // Closed while still listed, so that late errors are still ignored, and before the lock is
    // taken, because the handler locks the same mutex.
    XCloseDisplay(display_);
    std::lock_guard lock(userDisplaysMutex);
    userDisplays.erase(display_);
}

void XUser::sync() { XSync(display_, False); }

void XUser::focus(Window window) {
    XSetInputFocus(display_, window, RevertToParent, CurrentTime);
    sync();
}

// Only ever sets `shift`, never clears it, so a Shift the caller asked for stays. For "A" on a
// usual keymap, column 0 holds "a" and column 1 "A", so it becomes true.
unsigned XUser::keycodeOf(unsigned long keysym, bool& shift) {
    const KeyCode code = XKeysymToKeycode(display_, keysym);
    if (!code) throw std::runtime_error("the keymap has no key for a keysym");
    // The keysym in the shifted column needs Shift.
    if (XkbKeycodeToKeysym(display_, code, 0, 0) != keysym && XkbKeycodeToKeysym(display_, code, 0, 1) == keysym)
        shift = true;
    return code;
}

void XUser::press(unsigned keycode, bool down) { XTestFakeKeyEvent(display_, keycode, down ? True : False, CurrentTime); }

void XUser::key(const char* keysymName, bool alt, bool shift) {
    const KeySym keysym = XStringToKeysym(keysymName);
    if (keysym == NoSymbol) throw std::runtime_error(std::string("unknown keysym ") + keysymName);
    // Looked up before anything is pressed: a throw here leaves no modifier held down.
    const unsigned code = keycodeOf(keysym, shift);
    const unsigned altCode = XKeysymToKeycode(display_, XK_Alt_L);
    const unsigned shiftCode = XKeysymToKeycode(display_, XK_Shift_L);
    if (alt) press(altCode, true);
    if (shift) press(shiftCode, true);
    press(code, true);
    press(code, false);
    if (shift) press(shiftCode, false);
    if (alt) press(altCode, false);
    sync();
}

void XUser::type(std::string_view text) {
    for (char c : text) {
        // Where char is signed, bytes above 0x7F are negative and fail the first comparison.
        // Characters before the refused one have already been sent.
        if (c < 0x20 || c > 0x7E) throw std::runtime_error("type() takes printable ASCII");
        // Latin-1 keysyms are the characters themselves.
        bool shift = false;
        const unsigned code = keycodeOf(static_cast<unsigned char>(c), shift);
        const unsigned shiftCode = XKeysymToKeycode(display_, XK_Shift_L);
        if (shift) press(shiftCode, true);
        press(code, true);
        press(code, false);
        if (shift) press(shiftCode, false);
    }
    sync();
}

void XUser::originOf(Window window, int& x, int& y) {
    Window child = 0;
    XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
}

void XUser::click(Window window, int x, int y) {
    int originX = 0, originY = 0;
    originOf(window, originX, originY);
    // XTEST moves the pointer in screen coordinates: a window at (100, 50) and point (10, 5) give
    // (110, 55). The button event goes to whatever lies under the pointer, so the window must not
    // be covered there.
    XTestFakeMotionEvent(display_, DefaultScreen(display_), originX + x, originY + y, CurrentTime);
    XTestFakeButtonEvent(display_, 1, True, CurrentTime);
    XTestFakeButtonEvent(display_, 1, False, CurrentTime);
    sync();
}

}  // namespace nuva::testing
