/*
 * Runs threads that own COM objects and puts a limit on waiting for them. An OwnerThread enters
 * its apartment, publishes its event queue and serves calls until its event descriptor is written;
 * run() in the header posts work to that queue. Waits that exceed their limit end in hung(), which
 * aborts the process.
 */
#include "tests/runtime/com/owner_thread.hpp"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "autort/apartment.hpp"
#include "autort/marshal.h"

namespace marshal_test {

namespace {
thread_local int number = 0;
}

int threadNumber() { return number; }
void setThreadNumber(int n) { number = n; }

void hung(const char* what) {
    std::fprintf(stderr, "marshal test: %s did not finish within %lld s; ending the test program\n", what,
                 static_cast<long long>(kPatience.count()));
    std::fflush(stderr);
    std::abort();
}

rt::ComPtr<IGlobalInterfaceTable> globalTable() {
    rt::ComPtr<IGlobalInterfaceTable> table;
    HRESULT hr = CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IGlobalInterfaceTable, table.putVoid());
    if (FAILED(hr) || !table) hung("making the global interface table");
    return table;
}

// In short rounds: what done() reads may change on another thread without waking this one.
void serveUntil(const std::function<bool()>& done, const char* what) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!rt::waitAndServe(done, std::chrono::milliseconds(5))) {
        if (std::chrono::steady_clock::now() > deadline) hung(what);
    }
}

OwnerThread::OwnerThread(int n, DWORD coinit) : stopFd_(eventfd(0, EFD_CLOEXEC)) {
    std::promise<void> ready;
    std::future<void> started = ready.get_future();
    // The thread holds a reference to the local promise, so the constructor must not return before
    // it is fulfilled. By then queue_ is set as well, which run() relies on.
    thread_ = std::thread([this, n, coinit, &ready] { loop(n, coinit, ready); });
    await(started, "an owner thread's start");
}

OwnerThread::~OwnerThread() {
    // Before the close, because the loop waits on this descriptor until the thread ends.
    stop();
    close(stopFd_);
}

void OwnerThread::loop(int n, DWORD coinit, std::promise<void>& ready) {
    setThreadNumber(n);
    CoInitializeEx(nullptr, coinit);
    queue_ = rt::currentEventQueue();
    ready.set_value();
    for (;;) {
        DWORD index = 0;
        HRESULT hr = RtWaitForMultipleFds(0, INFINITE, 1, &stopFd_, &index);
        // Nothing reads the descriptor, so it stays readable once stop() has written to it. Any
        // other result of the wait goes round again.
        if (hr == S_OK) break;
    }
    if (uninitialize_) CoUninitialize();
}

void OwnerThread::stop() {
    // Not joinable once an earlier stop() has joined it, so the destructor may call this again.
    if (!thread_.joinable()) return;
    const uint64_t one = 1;
    if (write(stopFd_, &one, sizeof one) != sizeof one) hung("stopping an owner thread");
    std::promise<void> joined;
    std::future<void> done = joined.get_future();
    // std::thread::join has no time limit. A helper does the joining while this thread waits on a
    // future, which has one.
    std::thread joiner([&] {
        thread_.join();
        joined.set_value();
    });
    if (done.wait_for(kPatience) != std::future_status::ready) hung("an owner thread's end");
    joiner.join();
}

void OwnerThread::exitWithoutUninitialize() {
    // Set before the signal, as the loop reads it after waking.
    uninitialize_ = false;
    stop();
}

Watchdog::Watchdog() {
    thread_ = std::thread([this] {
        std::unique_lock<std::mutex> lock(mutex_);
        // Twice 60 seconds, so a single stuck wait reports itself by name first. The predicate
        // also covers a test that finishes before this wait begins.
        if (!done_.wait_for(lock, kPatience * 2, [this] { return finished_; })) hung("the test");
    });
}

Watchdog::~Watchdog() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        finished_ = true;
    }
    done_.notify_all();
    thread_.join();
}

}  // namespace marshal_test
