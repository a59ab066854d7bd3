/*
 * Replaces the process's malloc family with versions that forward to glibc and keep four running
 * totals. Successful allocations go through counted and frees through released; both use the
 * allocator's usable size, so a block leaves liveBytes by the amount it entered. The functions in
 * nuva::bench read these totals or ask the system for resident memory.
 */
#include "bench/counting_malloc.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

// glibc's own entry points: this program's malloc family counts and forwards to them, so that
// every block still comes from, and goes back to, the one allocator.
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* p, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* p);
}

namespace {

// Constant-initialized, so allocations made by static constructors before main are counted too.
std::atomic<int64_t> allocations{0};
std::atomic<int64_t> allocatedBytes{0};
std::atomic<int64_t> liveBytes{0};
std::atomic<int64_t> peakLiveBytes{0};

void counted(void* p) {
    if (!p) return;
    const auto size = int64_t(malloc_usable_size(p));
    allocations.fetch_add(1, std::memory_order_relaxed);
    allocatedBytes.fetch_add(size, std::memory_order_relaxed);
    const int64_t live = liveBytes.fetch_add(size, std::memory_order_relaxed) + size;
    int64_t peak = peakLiveBytes.load(std::memory_order_relaxed);
    // A failed exchange reloads peak, so the loop ends once another thread has stored as much:
    // with live 500 and peak 400, a rival's 600 stops it.
    while (live > peak && !peakLiveBytes.compare_exchange_weak(peak, live, std::memory_order_relaxed)) {
    }
}

void released(void* p) {
    if (p) liveBytes.fetch_sub(int64_t(malloc_usable_size(p)), std::memory_order_relaxed);
}

}  // namespace

extern "C" {

void* malloc(size_t size) {
    void* p = __libc_malloc(size);
    counted(p);
    return p;
}

void* calloc(size_t count, size_t size) {
    void* p = __libc_calloc(count, size);
    counted(p);
    return p;
}

void* realloc(void* old, size_t size) {
    // Read before the call, because old may no longer exist after it.
    const auto before = old ? int64_t(malloc_usable_size(old)) : 0;
    void* p = __libc_realloc(old, size);
    if (!p) return p;  // the old block, if any, is untouched
    // Taken off before the new size goes on, so growing a block from 100 to 200 usable bytes peaks
    // at 200, not 300.
    liveBytes.fetch_sub(before, std::memory_order_relaxed);
    counted(p);
    return p;
}

void free(void* p) {
    // The size can be read only while the block is still allocated.
    released(p);
    __libc_free(p);
}

void* memalign(size_t alignment, size_t size) {
    void* p = __libc_memalign(alignment, size);
    counted(p);
    return p;
}

void* aligned_alloc(size_t alignment, size_t size) { return memalign(alignment, size); }

int posix_memalign(void** out, size_t alignment, size_t size) {
    // The mask is zero just for powers of two: 16 & 15 is 0, while 24 & 23 is 16 and gives EINVAL.
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return EINVAL;
    void* p = memalign(alignment, size);
    if (!p && size) return ENOMEM;
    *out = p;
    return 0;
}

}  // extern "C"

namespace nuva::bench {

HeapCounts heapCounts() noexcept {
    return {allocations.load(std::memory_order_relaxed), allocatedBytes.load(std::memory_order_relaxed),
            liveBytes.load(std::memory_order_relaxed), peakLiveBytes.load(std::memory_order_relaxed)};
}

void resetPeak() noexcept { peakLiveBytes.store(liveBytes.load(std::memory_order_relaxed), std::memory_order_relaxed); }

int64_t peakResidentBytes() noexcept {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Linux gives ru_maxrss in kilobytes.
    return int64_t(usage.ru_maxrss) * 1024;
}

int64_t residentBytes() noexcept {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        // The second field counts resident pages; if it cannot be read, the result is 0.
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return int64_t(resident) * sysconf(_SC_PAGESIZE);
}

}  // namespace nuva::bench
