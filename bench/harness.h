// What every benchmark shares: the timed loop (the one part a callgrind run instruments) and the
// registration that lets scripts/bench fix the iteration count for instruction counting.
#pragma once

#include <benchmark/benchmark.h>

namespace nuva::bench {

// Applied to every benchmark at registration: NUVA_BENCH_ITERATIONS=N runs each exactly N times.
void configure(benchmark::internal::Benchmark* b);

// Under callgrind, instruments only what runs between these two (no-ops elsewhere).
void startInstrumentation(const benchmark::State& state) noexcept;
void stopInstrumentation(const benchmark::State& state) noexcept;

// Brings the handle table to the state of a process that has run more than a thousand
// statements: freed numbers are only reused after that many frees, so the table keeps that many
// slots from then on.
void ageHandleTable();

// The timed loop: body() once per iteration, nothing else.
template <class Body>
void measure(benchmark::State& state, Body&& body) {
    startInstrumentation(state);
    for (auto _ : state) body();
    stopInstrumentation(state);
}

}  // namespace nuva::bench

#define NUVA_BENCHMARK(fn) BENCHMARK(fn)->Apply(::nuva::bench::configure)
