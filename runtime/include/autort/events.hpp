// Each thread's event queue, drained by ProcessPendingEvents. Hosts (and tests) post events to a
// thread's queue from any thread; they run on that thread the next time it pumps.
#pragma once

#include <functional>
#include <memory>

namespace rt {

class EventQueue {
public:
    virtual ~EventQueue() = default;
    // Thread-safe; the event runs on the queue's thread inside ProcessPendingEvents.
    virtual void post(std::function<void()> event) = 0;
    // Readable while events are pending, so that a toolkit's loop can wait on it with poll().
    virtual int fd() const noexcept = 0;
    // Runs the events pending at the start of the call, in posting order; returns how many ran.
    virtual size_t runPending() = 0;
};

// The calling thread's queue (created on first use; the apartment owns it once there is one).
std::shared_ptr<EventQueue> currentEventQueue();

// Lets the pending events of the calling thread run, then returns. An event that throws does not
// stop the others; its exception is dropped.
void ProcessPendingEvents();

}  // namespace rt
