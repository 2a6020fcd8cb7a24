// The best of several timed rounds: what the ratio benchmarks compare, so that a burst of load on
// a shared machine does not decide a ratio.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

namespace benchtiming {

// Best of seven rounds of `loops` calls of f, in nanoseconds per call.
template <class F>
double bestNs(F&& f, int loops) {
    double best = 1e300;
    for (int round = 0; round < 7; ++round) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < loops; ++i) benchmark::DoNotOptimize(f());
        const std::chrono::duration<double, std::nano> d = std::chrono::steady_clock::now() - start;
        best = std::min(best, d.count() / loops);
    }
    return best;
}

}  // namespace benchtiming
