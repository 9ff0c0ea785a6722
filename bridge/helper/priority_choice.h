// Which SCHED_FIFO priority the helper's processing thread takes. The host's thread that calls
// run() waits on it each period, so the helper runs just below that thread's priority: the one
// the host says (its options), else the one that thread is seen to run at, less one; else the
// module file's (the installer's --priority, 8 by default: below a JACK client's usual 9).
// Below, not equal: of two SCHED_FIFO threads of one priority on one CPU, the one running keeps
// it until it blocks, so a helper whose module spins would keep the host's thread from ever
// waking at its deadline; one level lower, the host's thread preempts it there and goes on.
#ifndef BRIDGE_HELPER_PRIORITY_CHOICE_H
#define BRIDGE_HELPER_PRIORITY_CHOICE_H

#include <cstdint>

namespace bridge {

// A thread's scheduling as sched_getscheduler and sched_getparam give it; policy -1 while the
// thread is not known.
struct ThreadScheduling {
    int policy = -1;
    int32_t priority = 0;
};

// One below `hostPriority` when it is above 0; else one below the priority of `runThread` when
// it runs SCHED_FIFO or SCHED_RR; else `fallback`. The host's within 1 and `highest` first, the
// choice at least 1 (a host at 1 has its helper at 1 too); 0 (stay SCHED_OTHER) when the
// fallback is 0.
int32_t chosenPriority(int32_t hostPriority, const ThreadScheduling& runThread, int32_t fallback,
                       int32_t highest);

}  // namespace bridge

#endif
