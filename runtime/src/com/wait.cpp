/*
 * Lets a thread sleep in poll() and still serve what arrives for its apartment. Each round runs
 * the pending events, checks the condition, then polls the caller's descriptors together with the
 * event queues and the thread's Waiter. The thread raises sleeping_ before its last check of the
 * condition, and the answering side stores its answer before calling wake(), so an answer is
 * either seen by that check or ends the poll. RtWaitForMultipleFds and rt::waitAndServe are thin
 * entries to this loop.
 */
#include "com/wait.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <new>
#include <stdexcept>
#include <thread>
#include <vector>

#include "autort/apartment.hpp"
#include "autort/marshal.h"
#include "objects/event_queue.hpp"

namespace rt::marshal {

// Non-blocking, so that drain() returns at once when nothing was written.
Waiter::Waiter() : fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    if (fd_ < 0) throw std::runtime_error("eventfd failed");
}

Waiter::~Waiter() { close(fd_); }

const std::shared_ptr<Waiter>& Waiter::ofThisThread() {
    thread_local std::shared_ptr<Waiter> waiter = std::make_shared<Waiter>();
    return waiter;
}

void Waiter::wake() noexcept {
    // Sequential consistency here and in run() rules out that this load misses the flag while the
    // sleeper misses the answer.
    if (!sleeping_.load(std::memory_order_seq_cst)) return;
    const uint64_t one = 1;
    while (write(fd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

struct WaitLoop {
    static void drain(int fd) noexcept {
        uint64_t value;
        // One read resets the counter: three wakes leave it at 3, and a single read takes it back
        // to 0.
        while (read(fd, &value, sizeof value) < 0 && errno == EINTR) {
        }
    }

    static WaitEnd run(const std::function<bool()>& until, std::span<const int> fds, int timeoutMs, size_t* index) {
        using Clock = std::chrono::steady_clock;
        // Fixed once, so rounds of serving don't extend the time-out.
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
        Waiter& waiter = *Waiter::ofThisThread();
        std::shared_ptr<EventQueue> own = currentEventQueue();
        std::vector<pollfd> polled;
        polled.reserve(fds.size() + 3);
        // The caller's descriptors come first, so a position in polled is also the position in
        // fds; the waiter goes last, where polled.back() finds it.
        for (int fd : fds) polled.push_back({fd, POLLIN, 0});
        polled.push_back({own->fd(), POLLIN, 0});
        if (EventQueue* shared = apartmentQueueOfThread()) polled.push_back({shared->fd(), POLLIN, 0});
        polled.push_back({waiter.fd_, POLLIN, 0});

        for (;;) {
            ProcessPendingEvents();
            if (until && until()) return WaitEnd::Condition;
            int wait = -1;
            if (timeoutMs >= 0) {
                // Rounded up: with 0.4 ms left, poll() waits 1 ms, where rounding down to 0 would
                // make the loop spin until the deadline.
                auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
                wait = left > 0 ? static_cast<int>(left) : 0;
            }
            waiter.sleeping_.store(true, std::memory_order_seq_cst);
            // Asked again now that the flag is up: an answer that came after the first check may
            // have found sleeping_ false and written nothing.
            if (until && until()) {
                waiter.sleeping_.store(false, std::memory_order_relaxed);
                return WaitEnd::Condition;
            }
            // A poll() that fails may leave the previous round's results in place.
            for (pollfd& p : polled) p.revents = 0;
            int ready = poll(polled.data(), polled.size(), wait);
            waiter.sleeping_.store(false, std::memory_order_relaxed);
            if (ready < 0 && errno != EINTR) std::this_thread::sleep_for(std::chrono::milliseconds(1));  // and again
            // An undrained eventfd stays readable and would end every later poll() at once.
            if (polled.back().revents) drain(waiter.fd_);
            for (size_t i = 0; i < fds.size(); ++i) {
                // Errors and hang-ups count too, not just POLLIN. With several ready, the lowest
                // position wins.
                if (polled[i].revents) {
                    if (index) *index = i;
                    return WaitEnd::Readable;
                }
            }
            // Calls that keep arriving never leave poll() idle: the deadline alone ends the wait,
            // after one more round for what has arrived.
            if (timeoutMs >= 0 && Clock::now() >= deadline) {
                ProcessPendingEvents();
                return until && until() ? WaitEnd::Condition : WaitEnd::TimedOut;
            }
        }
    }
};

WaitEnd serveUntil(const std::function<bool()>& until, std::span<const int> fds, int timeoutMs, size_t* index) {
    return WaitLoop::run(until, fds, timeoutMs, index);
}

}  // namespace rt::marshal

namespace rt {

bool waitAndServe(const std::function<bool()>& until, std::chrono::milliseconds timeout) {
    // Clamped before narrowing: anything above 2147483647 ms, about 24.8 days, becomes that value.
    int ms = timeout.count() < 0 ? -1 : static_cast<int>(std::min<int64_t>(timeout.count(), INT32_MAX));
    return marshal::serveUntil(until, {}, ms) == marshal::WaitEnd::Condition;
}

}  // namespace rt

extern "C" {

HRESULT RtWaitForMultipleFds(DWORD dwFlags, DWORD dwTimeout, ULONG cFds, const int* pFds, DWORD* lpdwindex) {
    constexpr DWORD accepted = COWAIT_DISPATCH_CALLS | COWAIT_DISPATCH_WINDOW_MESSAGES;
    if (dwFlags & ~accepted) return E_INVALIDARG;
    if (cFds && (!pFds || !lpdwindex)) return E_INVALIDARG;
    for (ULONG i = 0; i < cFds; ++i)
        if (pFds[i] < 0) return E_INVALIDARG;
    if (lpdwindex) *lpdwindex = 0;
    // INFINITE is tested before the clamp, which would otherwise turn it into a finite wait.
    int ms = dwTimeout == INFINITE ? -1 : static_cast<int>(std::min<DWORD>(dwTimeout, INT32_MAX));
    try {
        size_t index = 0;
        // With an empty condition, the loop ends only on a ready descriptor or the time-out.
        switch (rt::marshal::serveUntil({}, std::span<const int>(pFds, cFds), ms, &index)) {
        case rt::marshal::WaitEnd::Readable:
            *lpdwindex = static_cast<DWORD>(index);
            return S_OK;
        default:
            return RPC_S_CALLPENDING;
        }
    } catch (const std::bad_alloc&) {
        // Exceptions must not cross the C boundary, so they become HRESULTs.
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_UNEXPECTED;
    }
}

// For a caller with its own poll loop: readable when the apartment's queue has work, -1 outside an
// apartment. The descriptor remains the queue's, so the caller must not close it.
int RtApartmentFd(void) {
    std::shared_ptr<rt::Apartment> apartment = rt::Apartment::current();
    return apartment ? apartment->events().fd() : -1;
}

}  // extern "C"
