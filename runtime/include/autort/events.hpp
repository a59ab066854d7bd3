// Each thread's event queue, drained by ProcessPendingEvents. Hosts (and tests) post events to a
// thread's queue from any thread; they run on that thread the next time it pumps.
// C hosts use events.h (thread tokens instead of queue objects).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "autort/types.h"

namespace rt {

class AUTORT_API EventQueue {
public:
    virtual ~EventQueue() = default;
    // Thread-safe; the event runs on the queue's thread inside ProcessPendingEvents.
    virtual void post(std::function<void()> event) = 0;
    // Readable while events are pending, so that a toolkit's loop can wait on it with poll().
    virtual int fd() const noexcept = 0;
    // Runs the events pending at the start of the call, in posting order; returns how many ran.
    // An event may post more (they wait for the next call) and may pump again itself: the nested
    // call runs the events queued behind it, none twice and none lost.
    virtual size_t runPending() = 0;
    // The token of the queue's thread (see events.h).
    virtual uint64_t token() const noexcept = 0;
};

// The calling thread's queue (created on first use; the apartment owns it once there is one).
AUTORT_API std::shared_ptr<EventQueue> currentEventQueue();
// The queue of the thread a token names; null once that thread has ended.
AUTORT_API std::shared_ptr<EventQueue> eventQueueOf(uint64_t token);

// Lets the pending events of the calling thread run, then returns. An event that throws does not
// stop the others; its exception is dropped.
AUTORT_API void ProcessPendingEvents();

}  // namespace rt
