/*
 * Takes the first source that gives a priority and fits it to the range the system allows.
 */
#include "bridge/helper/priority_choice.h"

#include <sched.h>

namespace bridge {

namespace {

int32_t belowHost(int32_t host, int32_t highest) {
    // Capped before the step down: with a highest of 99, a host at 120 gives 98.
    const int32_t held = host < highest ? host : highest;
    return held > 1 ? held - 1 : 1;
}

}  // namespace

int32_t chosenPriority(int32_t hostPriority, const ThreadScheduling& runThread, int32_t fallback,
                       int32_t highest) {
    if (hostPriority > 0) {
        return belowHost(hostPriority, highest);
    }
    if ((runThread.policy == SCHED_FIFO || runThread.policy == SCHED_RR) &&
        runThread.priority > 0) {
        return belowHost(runThread.priority, highest);
    }
    // Used as it stands, without the step down.
    if (fallback <= 0) {
        return 0;
    }
    return fallback < highest ? fallback : highest;
}

}  // namespace bridge
