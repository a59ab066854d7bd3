#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <unordered_map>

#include "autort/events.h"
#include "autort/events.hpp"
#include "objects/ending_waits.hpp"
#include "objects/event_queue.hpp"

namespace rt {

namespace {

class ThreadEventQueue;

// Tokens are never reused, so a stale token can only miss.
class QueueRegistry {
public:
    uint64_t add(const std::shared_ptr<ThreadEventQueue>& q, ThreadEventQueue* raw);
    void remove(uint64_t token) {
        std::lock_guard lock(mutex_);
        queues_.erase(token);
    }
    std::shared_ptr<ThreadEventQueue> find(uint64_t token) {
        std::lock_guard lock(mutex_);
        auto it = queues_.find(token);
        return it == queues_.end() ? nullptr : it->second.lock();
    }

private:
    std::mutex mutex_;
    uint64_t next_ = 1;
    std::unordered_map<uint64_t, std::weak_ptr<ThreadEventQueue>> queues_;
};

// Never destroyed: threads may end (and unregister) while the process shuts down.
QueueRegistry& registry() {
    static auto* r = new QueueRegistry;
    return *r;
}

class ThreadEventQueue final : public EventQueue {
public:
    ThreadEventQueue() : fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
        if (fd_ < 0) throw std::runtime_error("eventfd failed");
    }
    ~ThreadEventQueue() override {
        waits::release(waitRecord_);
        if (token_) registry().remove(token_);
        close(fd_);
    }

    void post(std::function<void()> event) override {
        std::lock_guard lock(mutex_);
        pending_.push_back({nextSeq_++, std::move(event)});
        if (pending_.size() == 1) signal();
    }

    int fd() const noexcept override { return fd_; }
    uint64_t token() const noexcept override { return token_; }

    size_t runPending() override {
        uint64_t limit;
        {
            std::lock_guard lock(mutex_);
            limit = nextSeq_;
        }
        size_t ran = 0;
        for (;;) {
            std::function<void()> event;
            {
                std::lock_guard lock(mutex_);
                if (pending_.empty() || pending_.front().seq >= limit) break;
                event = std::move(pending_.front().fn);
                pending_.pop_front();
                if (pending_.empty()) drain();
            }
            ++ran;
            try {
                event();
            } catch (...) {
                // A failing event must not keep the ones behind it from running.
            }
        }
        return ran;
    }

    void setToken(uint64_t t) { token_ = t; }
    void setWaitRecord(waits::Record* record) { waitRecord_ = record; }

private:
    struct Pending {
        uint64_t seq;
        std::function<void()> fn;
    };

    // The counter is non-zero exactly while the queue holds events (both under mutex_).
    void signal() {
        const uint64_t one = 1;
        while (write(fd_, &one, sizeof one) < 0 && errno == EINTR) {
        }
    }
    void drain() {
        uint64_t value;
        while (read(fd_, &value, sizeof value) < 0 && errno == EINTR) {
        }
    }

    int fd_;
    uint64_t token_ = 0;
    waits::Record* waitRecord_ = nullptr;  // a thread's own queue only
    std::mutex mutex_;
    std::deque<Pending> pending_;
    uint64_t nextSeq_ = 0;
};

uint64_t QueueRegistry::add(const std::shared_ptr<ThreadEventQueue>& q, ThreadEventQueue* raw) {
    std::lock_guard lock(mutex_);
    uint64_t t = next_++;
    raw->setToken(t);
    queues_.emplace(t, q);
    return t;
}

// The one place a thread's queue comes into being; the apartment will own it here.
std::shared_ptr<ThreadEventQueue> createThreadQueue() {
    auto q = std::make_shared<ThreadEventQueue>();
    registry().add(q, q.get());
    return q;
}

std::shared_ptr<ThreadEventQueue>& threadQueue() {
    thread_local std::shared_ptr<ThreadEventQueue> queue;
    if (!queue) {
        queue = createThreadQueue();
        queue->setWaitRecord(waits::claim(queue->token()));
    }
    return queue;
}

// What the host runs besides the queue (RtSetHostPump).
thread_local RtHostPump hostPump = nullptr;
thread_local void* hostPumpContext = nullptr;

// The queue of the thread's apartment when that is not the thread's own (the multithreaded
// apartment's). Its owner outlives the thread's membership, which clears this first.
thread_local EventQueue* apartmentQueue = nullptr;

}  // namespace

std::shared_ptr<EventQueue> makeSharedQueue() { return createThreadQueue(); }

void setApartmentQueue(EventQueue* queue) noexcept { apartmentQueue = queue; }

EventQueue* apartmentQueueOfThread() noexcept { return apartmentQueue; }

std::shared_ptr<EventQueue> currentEventQueue() { return threadQueue(); }

std::shared_ptr<EventQueue> eventQueueOf(uint64_t token) { return registry().find(token); }

void ProcessPendingEvents() {
    // Held for the whole run: an event may not pull the queue away from under the loop.
    std::shared_ptr<ThreadEventQueue> q = threadQueue();
    q->runPending();
    if (EventQueue* shared = apartmentQueue) shared->runPending();
    if (RtHostPump pump = hostPump) pump(hostPumpContext);
}

}  // namespace rt

extern "C" {

uint64_t RtCurrentThreadToken(void) {
    try {
        return rt::threadQueue()->token();
    } catch (...) {
        return 0;
    }
}

HRESULT RtPostEvent(uint64_t threadToken, void (*fn)(void* ctx), void* ctx) {
    if (!fn) return E_POINTER;
    auto q = rt::eventQueueOf(threadToken);
    if (!q) return E_INVALIDARG;
    try {
        q->post([fn, ctx] { fn(ctx); });
    } catch (...) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

int RtEventQueueFd(uint64_t threadToken) {
    auto q = rt::eventQueueOf(threadToken);
    return q ? q->fd() : -1;
}

void RtSetHostPump(RtHostPump pump, void* context, RtHostPump* previous, void** previousContext) {
    if (previous) *previous = rt::hostPump;
    if (previousContext) *previousContext = rt::hostPumpContext;
    rt::hostPump = pump;
    rt::hostPumpContext = pump ? context : nullptr;
}

void RtProcessPendingEvents(void) {
    try {
        rt::ProcessPendingEvents();
    } catch (...) {
    }
}
}
