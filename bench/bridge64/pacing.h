// How the driver's timing thread runs: at SCHED_FIFO when the system grants it (a host's audio
// thread does), and one piece every `gap` nanoseconds when paced, as a host's periods come.
#ifndef BENCH_BRIDGE64_PACING_H
#define BENCH_BRIDGE64_PACING_H

#include <cstdint>

namespace bridgebench {

// True when the calling thread now runs at SCHED_FIFO `priority`. The timing loops run so; the
// echo and the plug-in's helper are started from the thread at SCHED_OTHER again, as a host
// instantiates off its audio thread (a child takes its parent thread's policy).
bool takeRealtime(int priority);
void leaveRealtime();

// Back to back when gap is 0; otherwise each call returns at the next multiple of `gap` after
// the previous one (or at once when that has passed).
class Pacer {
  public:
    explicit Pacer(int64_t gap) : gap_(gap) {}
    void wait();

  private:
    int64_t gap_;
    int64_t next_ = 0;
};

}  // namespace bridgebench

#endif
