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

// Lets the pending events of the calling thread run, then its host pump (RtSetHostPump), then
// returns. An event that throws does not stop the others; its exception is dropped.
AUTORT_API void ProcessPendingEvents();

// A wait that its thread's host may end (RtEndWait, from a signal handler, another thread or the
// host pump): the waiting loop asks ended() on every turn and stops once it is true. Requests
// made before the wait began do not end it; one made during a nested wait ends the outer one too.
class AUTORT_API EndableWait {
public:
    EndableWait() noexcept;
    EndableWait(const EndableWait&) = delete;
    EndableWait& operator=(const EndableWait&) = delete;
    bool ended() const noexcept;

private:
    const void* record_;
    uint32_t start_;
};

// A blocking call (a driver's) that RtEndWait for the calling thread may cancel: while the object
// lives, a request runs cancel(context) once, on the runtime's cancelling thread (which runs once
// a host has called RtEnableCancelling; until then nothing is cancelled). The destructor
// waits for a cancel in progress to return, so what the context names may go right after it.
class AUTORT_API CancellableCall {
public:
    CancellableCall(void (*cancel)(void* context), void* context) noexcept;
    ~CancellableCall();
    CancellableCall(const CancellableCall&) = delete;
    CancellableCall& operator=(const CancellableCall&) = delete;

private:
    friend struct CancellableCallAccess;
    void (*cancel_)(void*);
    void* context_;
    void* record_;
    uintptr_t outer_;  // the call this one runs inside, if any
    uint32_t start_;
};

}  // namespace rt
