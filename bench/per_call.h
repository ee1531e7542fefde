// Timing for the in-process benchmarks of the gate (gate_cost,
// observer_cost): nanoseconds per call over a round of calls, and the
// median of the rounds.
#pragma once

#include <windows.h>

#include <algorithm>
#include <vector>

namespace bench {

constexpr int kCallsPerRound = 20000;

inline double Now() {
    LARGE_INTEGER counter, frequency;
    QueryPerformanceCounter(&counter);
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// `call()` kCallsPerRound times.
template <typename Call>
double NanosecondsPerCall(const Call& call) {
    const double start = Now();
    for (int i = 0; i < kCallsPerRound; ++i) call();
    return (Now() - start) / kCallsPerRound * 1e9;
}

inline double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace bench
