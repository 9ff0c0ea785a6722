/*
 * Reads the monotonic clock and sorts measured times into buckets of equal width; the median is
 * estimated from the buckets, while the worst time is kept exactly.
 */
#include "tools/modhost/live/period_times.h"

#include <time.h>

namespace modhost::live {

int64_t monotonicNanoseconds() {
    timespec now{};
    // Served from the vDSO on Linux: no system call in the real-time thread.
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

Histogram::Histogram(int64_t resolution, int32_t buckets)
    : resolution_(resolution), buckets_(static_cast<size_t>(buckets), 0) {}

void Histogram::record(int64_t nanoseconds) {
    if (nanoseconds < 0) {
        nanoseconds = 0;
    }
    const int64_t bucket = nanoseconds / resolution_;
    const auto last = static_cast<int64_t>(buckets_.size()) - 1;
    // With 100 ns and 20000 buckets, 250 ns lands in bucket 2, and 3 ms in the last, 19999.
    ++buckets_[static_cast<size_t>(bucket < last ? bucket : last)];
    ++count_;
    if (nanoseconds > worst_) {
        worst_ = nanoseconds;
    }
}

double Histogram::medianNanoseconds() const {
    if (count_ == 0) {
        return 0.0;
    }
    uint64_t seen = 0;
    for (size_t bucket = 0; bucket < buckets_.size(); ++bucket) {
        seen += buckets_[bucket];
        // Doubling avoids halving an odd count: of 3 times, the bucket that holds the second is
        // chosen.
        if (seen * 2 >= count_) {
            return (static_cast<double>(bucket) + 0.5) * static_cast<double>(resolution_);
        }
    }
    return static_cast<double>(worst_);
}

}  // namespace modhost::live
