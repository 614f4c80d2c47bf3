// Google Benchmark cases timed as a ratio to a baseline (a memcpy of the
// same bytes) measured beside them, for the native frame and frei0r benches.
#ifndef QUORVANDINE_BENCH_TIMED_RATIO_H
#define QUORVANDINE_BENCH_TIMED_RATIO_H

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace qvbench {

// Times body; after every call of it, times baseline (the memcpy of the same
// bytes) too, so that the ratio counter compares the two under the same
// machine load. The reported time is the body's alone.
inline void Run(benchmark::State& state, const std::function<void()>& body,
                const std::function<void()>& baseline, size_t bytes) {
    using Clock = std::chrono::steady_clock;
    double bodySeconds = 0;
    double baseSeconds = 0;
    std::vector<double> perCall;  // each call's time over its memcpy's
    perCall.reserve(4096);
    for (auto _ : state) {
        const auto t0 = Clock::now();
        body();
        benchmark::ClobberMemory();
        const auto t1 = Clock::now();
        baseline();
        benchmark::ClobberMemory();
        const auto t2 = Clock::now();
        const double b = std::chrono::duration<double>(t1 - t0).count();
        bodySeconds += b;
        const double base = std::chrono::duration<double>(t2 - t1).count();
        baseSeconds += base;
        if (base > 0 && perCall.size() < 65536) perCall.push_back(b / base);
        state.SetIterationTime(b);
    }
    state.counters["memcpy_ratio"] = baseSeconds > 0 ? bodySeconds / baseSeconds : 0;
    // The median call: what a frame takes when the machine's other work
    // does not happen to stall one of its threads.
    if (!perCall.empty()) {
        std::nth_element(perCall.begin(), perCall.begin() + perCall.size() / 2, perCall.end());
        state.counters["call_ratio_p50"] = perCall[perCall.size() / 2];
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}

}  // namespace qvbench

#endif  // QUORVANDINE_BENCH_TIMED_RATIO_H
