// Each thread's record of what may end its waits (RtEndWait): a count of requests and the
// cancellable call in progress. Records live in a list that only grows, so that a signal handler
// finds one by its token without a lock or an allocation; a thread that ends gives its record
// back for another thread to take.
#pragma once

#include <cstdint>

namespace rt::waits {

struct Record;

// Takes a record for the thread whose queue has this token, and makes it the calling thread's.
// Null when none can be had (out of memory): the thread's waits then cannot be ended.
Record* claim(uint64_t token) noexcept;
// Gives the record back (the thread's queue has gone).
void release(Record* record) noexcept;

}  // namespace rt::waits
