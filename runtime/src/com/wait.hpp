// Waiting while serving: the loop a thread runs while its own call is in another apartment, and
// that a thread which owns objects runs to serve calls (RtWaitForMultipleFds, rt::waitAndServe).
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <span>

namespace rt::marshal {

// How a thread sleeps until a call it made is answered: an eventfd that the answering thread
// writes only while the waiter is asleep in poll(), so a quick answer costs no system call.
class Waiter {
public:
    Waiter();
    ~Waiter();
    Waiter(const Waiter&) = delete;
    Waiter& operator=(const Waiter&) = delete;

    // The calling thread's (made on first use).
    static const std::shared_ptr<Waiter>& ofThisThread();

    // After the answer is visible (stored with seq_cst, as sleep() reads it).
    void wake() noexcept;

private:
    friend struct WaitLoop;
    int fd_;
    std::atomic<bool> sleeping_{false};
};

enum class WaitEnd { Condition, Readable, TimedOut };

// Serves the calling thread's apartment (its posted events and calls from other apartments, as
// ProcessPendingEvents runs them) until `until` answers true, one of fds becomes readable (its
// position in *index), or timeoutMs pass (negative: no time-out). `until` is asked after each
// round of serving.
WaitEnd serveUntil(const std::function<bool()>& until, std::span<const int> fds, int timeoutMs,
                   size_t* index = nullptr);

}  // namespace rt::marshal
