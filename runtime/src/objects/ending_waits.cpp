// RtEndWait and what it ends: EndableWait (a wait's loop asks it every turn) and CancellableCall
// (a blocking call that the cancelling thread cancels for it, since the thread that made the call
// is held up in it and a signal handler may not make the driver's calls).
#include "objects/ending_waits.hpp"

#include <sched.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <new>
#include <thread>

#include "autort/events.h"
#include "autort/events.hpp"

namespace rt {

namespace waits {

struct Record {
    std::atomic<uint64_t> token{0};  // 0: free for another thread
    std::atomic<uint32_t> requests{0};
    // The innermost CancellableCall in progress, with kBusy set while the cancelling thread runs
    // its cancel (the call then waits before it goes).
    std::atomic<uintptr_t> call{0};
    uint32_t served = 0;  // requests the cancelling thread has looked at; only it touches this
    Record* next = nullptr;  // set before the record is published, never changed after
};

static_assert(std::atomic<uint64_t>::is_always_lock_free && std::atomic<uint32_t>::is_always_lock_free &&
                  std::atomic<uintptr_t>::is_always_lock_free && std::atomic<Record*>::is_always_lock_free,
              "RtEndWait runs in signal handlers");

namespace {

constexpr uintptr_t kBusy = 1;

std::atomic<Record*> head{nullptr};
thread_local Record* threadRecord = nullptr;

// The cancelling thread's wake-up counter, -1 until the first cancellable call starts it.
std::atomic<int> wakeFd{-1};

}  // namespace

Record* claim(uint64_t token) noexcept {
    Record* found = nullptr;
    for (Record* r = head.load(std::memory_order_acquire); r && !found; r = r->next) {
        uint64_t free = 0;
        if (r->token.load(std::memory_order_relaxed) == 0 &&
            r->token.compare_exchange_strong(free, token, std::memory_order_acq_rel))
            found = r;
    }
    if (!found) {
        found = new (std::nothrow) Record;
        if (!found) return nullptr;
        found->token.store(token, std::memory_order_relaxed);
        found->next = head.load(std::memory_order_relaxed);
        while (!head.compare_exchange_weak(found->next, found, std::memory_order_release, std::memory_order_relaxed)) {
        }
    }
    threadRecord = found;
    return found;
}

void release(Record* record) noexcept {
    if (!record) return;
    if (threadRecord == record) threadRecord = nullptr;
    record->call.store(0, std::memory_order_relaxed);
    record->token.store(0, std::memory_order_release);
}

namespace {

Record* current() noexcept {
    if (!threadRecord) (void)RtCurrentThreadToken();  // the thread's queue claims it
    return threadRecord;
}

}  // namespace

}  // namespace waits

// The cancelling thread reads what only it and the call's own thread touch.
struct CancellableCallAccess {
    static void runIfRequestedSince(uintptr_t call, uint32_t requests) {
        auto* c = reinterpret_cast<CancellableCall*>(call);
        if (c->start_ != requests) c->cancel_(c->context_);
    }
};

namespace waits {

namespace {

[[noreturn]] void cancelLoop(int fd) {
    for (;;) {
        uint64_t count;
        if (read(fd, &count, sizeof count) < 0) {
            if (errno != EINTR && errno != EAGAIN) sched_yield();
            continue;
        }
        for (Record* r = head.load(std::memory_order_acquire); r; r = r->next) {
            const uint32_t requests = r->requests.load(std::memory_order_acquire);
            if (requests == r->served) continue;
            r->served = requests;
            uintptr_t call = r->call.load(std::memory_order_acquire);
            if (!call || (call & kBusy) ||
                !r->call.compare_exchange_strong(call, call | kBusy, std::memory_order_acq_rel))
                continue;
            try {
                CancellableCallAccess::runIfRequestedSince(call, requests);
            } catch (...) {
            }
            r->call.store(call, std::memory_order_release);
        }
    }
}

bool startCancellingThread() noexcept {
    static std::mutex starting;
    try {
        std::lock_guard lock(starting);
        if (wakeFd.load(std::memory_order_acquire) >= 0) return true;
        const int fd = eventfd(0, EFD_CLOEXEC);
        if (fd < 0) return false;
        try {
            std::thread(cancelLoop, fd).detach();
        } catch (...) {
            close(fd);
            return false;
        }
        wakeFd.store(fd, std::memory_order_release);
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace

}  // namespace waits

EndableWait::EndableWait() noexcept : record_(waits::current()), start_(0) {
    if (record_) start_ = static_cast<const waits::Record*>(record_)->requests.load(std::memory_order_acquire);
}

bool EndableWait::ended() const noexcept {
    return record_ && static_cast<const waits::Record*>(record_)->requests.load(std::memory_order_acquire) != start_;
}

CancellableCall::CancellableCall(void (*cancel)(void*), void* context) noexcept
    : cancel_(cancel), context_(context), record_(waits::current()), outer_(0), start_(0) {
    auto* r = static_cast<waits::Record*>(record_);
    if (!r || !cancel) {
        record_ = nullptr;
        return;
    }
    start_ = r->requests.load(std::memory_order_acquire);
    // A call made while the outer one is being cancelled waits for that cancel to return.
    uintptr_t outer = r->call.load(std::memory_order_acquire);
    while ((outer & waits::kBusy) ||
           !r->call.compare_exchange_weak(outer, reinterpret_cast<uintptr_t>(this), std::memory_order_acq_rel)) {
        if (outer & waits::kBusy) {
            sched_yield();
            outer = r->call.load(std::memory_order_acquire);
        }
    }
    outer_ = outer;
}

CancellableCall::~CancellableCall() {
    auto* r = static_cast<waits::Record*>(record_);
    if (!r) return;
    uintptr_t self = reinterpret_cast<uintptr_t>(this);
    while (!r->call.compare_exchange_weak(self, outer_, std::memory_order_acq_rel)) {
        self = reinterpret_cast<uintptr_t>(this);  // the cancel in progress returns first
        sched_yield();
    }
}

}  // namespace rt

extern "C" HRESULT RtEnableCancelling(void) {
    return rt::waits::startCancellingThread() ? S_OK : E_OUTOFMEMORY;
}

extern "C" HRESULT RtEndWait(uint64_t threadToken) {
    if (threadToken == 0) return E_INVALIDARG;
    for (rt::waits::Record* r = rt::waits::head.load(std::memory_order_acquire); r; r = r->next) {
        if (r->token.load(std::memory_order_acquire) != threadToken) continue;
        r->requests.fetch_add(1, std::memory_order_acq_rel);
        const int fd = rt::waits::wakeFd.load(std::memory_order_acquire);
        if (fd >= 0) {
            const int saved = errno;
            const uint64_t one = 1;
            while (write(fd, &one, sizeof one) < 0 && errno == EINTR) {
            }
            errno = saved;
        }
        return S_OK;
    }
    return E_INVALIDARG;
}
