// The runtime's own view of event queues: queues that belong to an apartment rather than to one
// thread, and the queue each thread serves besides its own.
#pragma once

#include <memory>

#include "autort/events.hpp"

namespace rt {

// A queue no thread owns, drained by every thread that serves it (the multithreaded
// apartment's, whose member threads all pump it).
std::shared_ptr<EventQueue> makeSharedQueue();

// ProcessPendingEvents on the calling thread drains queue too, after the thread's own (null:
// only the thread's own). The caller keeps queue alive until it clears this again.
void setApartmentQueue(EventQueue* queue) noexcept;
EventQueue* apartmentQueueOfThread() noexcept;

}  // namespace rt
