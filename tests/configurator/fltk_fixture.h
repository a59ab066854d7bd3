// The fixture of the FLTK dialog tests: Configure runs on the test's thread while another thread
// plays the user at the X display; geometry of the dialog's controls in client pixels.
#pragma once

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "autort/events.hpp"
#include "autort/string.hpp"
#include "configurator/configure.h"
#include "tests/configurator/dialog_thread.h"
#include "tests/configurator/x_user.h"

namespace nuva::configurator {

using testing::XUser;

// Client-area pixels of the controls (twips / 15).
constexpr int kBoxLeft = 92, kBoxWidth = 110, kBoxHeight = 21;
constexpr int kServerTop = 60, kUserTop = 108, kPasswordTop = 132;
constexpr int kButtonLeft = 220, kButtonWidth = 80, kButtonHeight = 22;
constexpr int kCancelTop = 108, kOkTop = 132;

inline const ConnectionSettings kDefaults{.UserID = u"sa", .Password = u"", .Server = u"(local)", .Database = u"master"};

inline std::string utf8(const rt::String& s) { return rt::toUtf8(s); }

class FltkDialog : public ::testing::Test {
protected:
    using User = std::function<void(XUser&, Window)>;

    // Runs the job inside the show of the dialog that withUser shows now.
    template <class Job>
    auto onDialog(Job job) -> decltype(job()) {
        return testing::onDialogThread(*dialogQueue_, job);
    }

    // Configure on this thread, the user on another; the user starts once the dialog is up.
    bool configure(ConnectionSettings& settings, const User& user) {
        return withUser(user, [&settings] { return Configure(settings); });
    }

    // The call (which shows the dialog) on the calling thread, the user on another.
    bool withUser(const User& user, const std::function<bool()>& call) {
        dialogQueue_ = rt::currentEventQueue();
        std::exception_ptr userFailure;
        std::atomic<bool> done{false};
        std::thread player([&] {
            try {
                XUser x;
                const Window window = onDialog([] { return testing::shownDialogWindow(); });
                x.focus(window);
                user(x, window);
                // A user whose check failed half-way may have left the dialog up.
                if (onDialog([] { return testing::hideAllWindows(); }))
                    ADD_FAILURE() << "the user's actions left the dialog open";
            } catch (...) {
                userFailure = std::current_exception();
                try {
                    onDialog([] { testing::hideAllWindows(); });
                } catch (...) {
                }
            }
            done = true;
        });
        std::exception_ptr configureFailure;
        bool accepted = false;
        try {
            accepted = call();
        } catch (...) {
            configureFailure = std::current_exception();
        }
        // The user's last requests may come after the show has ended.
        while (!done) {
            rt::ProcessPendingEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        player.join();
        if (userFailure) std::rethrow_exception(userFailure);
        if (configureFailure) std::rethrow_exception(configureFailure);
        return accepted;
    }

    std::string status() { return utf8(frmConfigurator::ofThisThread().lblStatus().text()); }

    std::shared_ptr<rt::EventQueue> dialogQueue_ = rt::currentEventQueue();
};

inline void clickOk(XUser& x, Window w) { x.click(w, kButtonLeft + kButtonWidth / 2, kOkTop + kButtonHeight / 2); }
inline void clickCancel(XUser& x, Window w) { x.click(w, kButtonLeft + kButtonWidth / 2, kCancelTop + kButtonHeight / 2); }

// The window manager's close command: WM_DELETE_WINDOW through WM_PROTOCOLS.
inline void closeBox(XUser& x, Window w) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = w;
    event.xclient.message_type = XInternAtom(x.display(), "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(x.display(), "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(x.display(), w, False, NoEventMask, &event);
    x.sync();
}

}  // namespace nuva::configurator
