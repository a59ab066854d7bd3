// Threads for the marshaling tests: numbers that calls report back, a thread that owns objects
// and serves calls until it is stopped, and a watchdog that ends a test that would hang.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "autort/com.h"
#include "autort/events.hpp"
#include "autort/marshal.h"

namespace marshal_test {

// The number a test gave the calling thread; 0 when it gave none.
int threadNumber();
void setThreadNumber(int number);

// How long any wait of a test may take before the test counts as hung.
constexpr std::chrono::seconds kPatience{60};

// Ends the process with a message: a wait that would otherwise never end.
[[noreturn]] void hung(const char* what);

// Serves the calling thread's apartment until done() answers true, at most kPatience.
void serveUntil(const std::function<bool()>& done, const char* what);

// Waits for f, at most kPatience.
template <class T>
T await(std::future<T>& f, const char* what) {
    if (f.wait_for(kPatience) != std::future_status::ready) hung(what);
    return f.get();
}

// The process's global interface table.
rt::ComPtr<IGlobalInterfaceTable> globalTable();

// A thread in an apartment (single-threaded, or the multithreaded one) that serves calls and
// posted events in RtWaitForMultipleFds until stopped.
class OwnerThread {
public:
    explicit OwnerThread(int number, DWORD coinit = COINIT_APARTMENTTHREADED);
    ~OwnerThread();
    OwnerThread(const OwnerThread&) = delete;
    OwnerThread& operator=(const OwnerThread&) = delete;

    // Runs f on the thread, in its apartment, and waits for its result, serving the calling
    // thread's apartment meanwhile (as a call through a proxy does), so f may call back into it.
    template <class F>
    auto run(F&& f) -> decltype(f()) {
        using R = decltype(f());
        std::packaged_task<R()> task(std::forward<F>(f));
        std::future<R> done = task.get_future();
        std::shared_ptr<rt::EventQueue> back = rt::currentEventQueue();
        queue_->post([&task, back] {
            task();
            back->post([] {});  // wakes the caller
        });
        serveUntil([&] { return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                   "a task on an owner thread");
        return done.get();
    }

    // Leaves the apartment (its objects go) and ends the thread. Idempotent.
    void stop();
    // Ends the thread without CoUninitialize: the apartment ends as the thread does.
    void exitWithoutUninitialize();

private:
    void loop(int number, DWORD coinit, std::promise<void>& ready);

    int stopFd_;
    std::atomic<bool> uninitialize_{true};
    std::shared_ptr<rt::EventQueue> queue_;
    std::thread thread_;
};

// Ends the process when a test runs longer than kPatience.
class Watchdog {
public:
    Watchdog();
    ~Watchdog();
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    std::mutex mutex_;
    std::condition_variable done_;
    bool finished_ = false;
    std::thread thread_;
};

}  // namespace marshal_test
