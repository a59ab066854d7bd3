// Counts the heap traffic of the whole process (every library's malloc goes through this
// program's): linked only into the memory benchmarks, never into the sanitizer build.
#pragma once

#include <cstdint>

namespace nuva::bench {

struct HeapCounts {
    int64_t allocations = 0;  // malloc, calloc, realloc to a new block, aligned allocations
    int64_t allocatedBytes = 0;
    int64_t liveBytes = 0;  // allocated and not yet freed, by the allocator's usable sizes
    int64_t peakLiveBytes = 0;  // since the last resetPeak()
};

HeapCounts heapCounts() noexcept;
void resetPeak() noexcept;

// The process's peak resident set so far, in bytes.
int64_t peakResidentBytes() noexcept;
// The current resident set, in bytes.
int64_t residentBytes() noexcept;

}  // namespace nuva::bench
