/*
 * Support for the timed loops: an iteration count taken from the environment, a handle table
 * brought past its reuse threshold, and callgrind instrumentation switched on and off.
 */
#include "bench/harness.h"

#include <cstdlib>

#include "platform/handle_table.h"

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define NUVA_HAVE_CALLGRIND 1
#endif

namespace nuva::bench {

void configure(benchmark::internal::Benchmark* b) {
    if (const char* fixed = std::getenv("NUVA_BENCH_ITERATIONS")) {
        const long n = std::strtol(fixed, nullptr, 10);
        // Text that is not a number parses as 0 and, like a negative count, leaves the benchmark's
        // iteration setting as it was.
        if (n > 0) b->Iterations(n);
    }
}

void ageHandleTable() {
    auto& table = odbc::HandleTable::instance();
    static int anchor = 0;
    static const odbc::dm::Api unused{};
    // Each pass frees the handle it has just added, and <= makes that one free more than the
    // threshold.
    for (size_t i = 0; i <= odbc::HandleTable::kMinFreeBeforeReuse; ++i)
        table.remove(table.add(odbc::HandleKind::Statement, &anchor, 0, &unused));
}

// Only the first thread switches: instrumentation is process-wide.
void startInstrumentation([[maybe_unused]] const benchmark::State& state) noexcept {
#ifdef NUVA_HAVE_CALLGRIND
    if (state.thread_index() == 0) CALLGRIND_START_INSTRUMENTATION;
#endif
}

void stopInstrumentation([[maybe_unused]] const benchmark::State& state) noexcept {
#ifdef NUVA_HAVE_CALLGRIND
    if (state.thread_index() == 0) CALLGRIND_STOP_INSTRUMENTATION;
#endif
}

}  // namespace nuva::bench
