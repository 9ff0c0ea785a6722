// The wait budget every instance of the plug-in in one host process shares: however many
// helpers stall at once, the waits of all instances in one host period that find no answer
// last no longer in all than half that period. How a period is recognised across instances and host
// threads (lock-free) and how the budget is shared is in the plug-in's README ("The wait budget").
// Real-time: a few atomic operations and nothing else.
#ifndef BRIDGE_PLUGIN_PERIOD_BUDGET_H
#define BRIDGE_PLUGIN_PERIOD_BUDGET_H

#include <cstdint>

namespace bridge::plugin {

class PeriodBudget {
  public:
    // At the start of a run of `periodNanoseconds` (its frames' time) begun at `now`
    // (CLOCK_MONOTONIC nanoseconds): joins the host period running now, or opens the next.
    static PeriodBudget begin(int64_t now, int64_t periodNanoseconds);

    // The absolute deadline of a wait this run begins at `now`: what is left of the period's
    // budget, less the shares kept for the runs still to come, but at least a share.
    int64_t deadline(int64_t now) const;
    // A wait of this run, begun at `waitStart`, gave up at `deadline`: that time is spent.
    void missed(int64_t waitStart, int64_t deadline) const;

  private:
    uint64_t startMicros_ = 0;  // the period's window
    int64_t budget_ = 0;        // half the period
    int64_t share_ = 0;         // what each run of the period keeps for itself
    int64_t reserve_ = 0;       // the shares of the runs still to come in the period
};

}  // namespace bridge::plugin

#endif
