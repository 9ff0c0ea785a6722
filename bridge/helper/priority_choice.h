// Which SCHED_FIFO priority the helper's processing thread takes. The host's thread that calls
// run() waits on it each period, so the helper runs at that thread's priority: the one the host
// says (its options), else the one that thread is seen to run at, else the module file's (the
// installer's --priority, 8 by default: below a JACK client's usual 9).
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

// `hostPriority` when above 0; else the priority of `runThread` when it runs SCHED_FIFO or
// SCHED_RR; else `fallback`. Within 1 and `highest`; 0 (stay SCHED_OTHER) when the choice is 0.
int32_t chosenPriority(int32_t hostPriority, const ThreadScheduling& runThread, int32_t fallback,
                       int32_t highest);

}  // namespace bridge

#endif
