// PeriodTimes: how long the real-time thread worked in each period, kept as histograms so that
// recording a period neither allocates nor grows with the length of the run.
#ifndef TOOLS_MODHOST_LIVE_PERIOD_TIMES_H
#define TOOLS_MODHOST_LIVE_PERIOD_TIMES_H

#include <cstdint>
#include <vector>

namespace modhost::live {

// A nanosecond count from a monotonic clock that is read without entering the kernel.
int64_t monotonicNanoseconds();

class Histogram {
  public:
    // Buckets of `resolution` ns up to resolution * buckets; longer times go in the last.
    Histogram(int64_t resolution, int32_t buckets);
    void record(int64_t nanoseconds);
    uint64_t count() const { return count_; }
    // The middle time, to the bucket's resolution (its centre); 0 with nothing recorded.
    double medianNanoseconds() const;
    int64_t worstNanoseconds() const { return worst_; }

  private:
    int64_t resolution_;
    std::vector<uint32_t> buckets_;
    uint64_t count_ = 0;
    int64_t worst_ = 0;
};

// The whole period and its two shares: the module calls (events, settings and process, with
// the host's answers to the requests made in them), and the host's own work around them.
struct PeriodTimes {
    PeriodTimes() : total(100, 20000), host(100, 20000), module(100, 20000) {}
    void record(int64_t totalNanoseconds, int64_t moduleNanoseconds) {
        total.record(totalNanoseconds);
        module.record(moduleNanoseconds);
        host.record(totalNanoseconds - moduleNanoseconds);
    }
    Histogram total;
    Histogram host;
    Histogram module;
};

}  // namespace modhost::live

#endif
