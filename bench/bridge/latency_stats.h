// Median, 99th percentile and worst of a run of durations in nanoseconds, as both sides of the
// bridge benchmarks report them. Header only: the 32-bit echo and the 64-bit driver share it.
#ifndef BENCH_BRIDGE_LATENCY_STATS_H
#define BENCH_BRIDGE_LATENCY_STATS_H

#include <time.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace bridgebench {

inline int64_t nowNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

struct LatencyStats {
    size_t count = 0;
    int64_t median = 0;
    int64_t p99 = 0;
    int64_t max = 0;
};

// Sorts `samples` in place.
inline LatencyStats latencyStats(std::vector<int64_t>* samples) {
    LatencyStats stats;
    stats.count = samples->size();
    if (samples->empty()) {
        return stats;
    }
    std::sort(samples->begin(), samples->end());
    const size_t last = samples->size() - 1;
    stats.median = (*samples)[last / 2];
    stats.p99 = (*samples)[last * 99 / 100];
    stats.max = (*samples)[last];
    return stats;
}

}  // namespace bridgebench

#endif
