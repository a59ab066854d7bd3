// Reaching into a dialog's modal show from the test's user thread: a job posted to the dialog
// thread's event queue runs inside the show, which is how the tests wait for the dialog to be up
// and to have handled the input sent so far, and how they look at what it shows.
#pragma once

#include <X11/Xlib.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "autort/events.hpp"

namespace nuva::testing {

// FLTK first handles every event that the X server had queued for it, and draws.
void settleToolkit();

// Runs the job on the queue's thread, inside its pumping, after settleToolkit; returns its
// result. Throws when the job has not run within a minute (the show keeps no events flowing).
template <class Job>
auto onDialogThread(rt::EventQueue& queue, Job job) -> decltype(job()) {
    using Result = decltype(job());
    auto promise = std::make_shared<std::promise<Result>>();
    auto future = promise->get_future();
    queue.post([promise, job]() mutable {
        try {
            settleToolkit();
            if constexpr (std::is_void_v<Result>) {
                job();
                promise->set_value();
            } else {
                promise->set_value(job());
            }
        } catch (...) {
            promise->set_exception(std::current_exception());
        }
    });
    if (future.wait_for(std::chrono::minutes(1)) != std::future_status::ready)
        throw std::runtime_error("the dialog's thread ran no posted event");
    return future.get();
}

// On the dialog thread: the X window of the shown dialog (FLTK's only window).
Window shownDialogWindow();
// On the dialog thread: hides every FLTK window, so that a failed test ends instead of hanging;
// true when there was one.
bool hideAllWindows();

struct Rgb {
    uint8_t red = 0, green = 0, blue = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

struct Screenshot {
    int width = 0;
    int height = 0;
    std::vector<Rgb> pixels;  // top row first

    Rgb at(int x, int y) const { return pixels.at(static_cast<size_t>(y) * width + x); }
    void savePng(const std::string& path) const;
};

// On the dialog thread: the client area of the shown dialog as drawn now.
Screenshot captureDialog();

}  // namespace nuva::testing
