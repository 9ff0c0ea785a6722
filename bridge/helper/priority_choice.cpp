#include "bridge/helper/priority_choice.h"

#include <sched.h>

namespace bridge {

int32_t chosenPriority(int32_t hostPriority, const ThreadScheduling& runThread, int32_t fallback,
                       int32_t highest) {
    int32_t chosen = fallback;
    if (hostPriority > 0) {
        chosen = hostPriority;
    } else if ((runThread.policy == SCHED_FIFO || runThread.policy == SCHED_RR) &&
               runThread.priority > 0) {
        chosen = runThread.priority;
    }
    if (chosen <= 0) {
        return 0;
    }
    return chosen < highest ? chosen : highest;
}

}  // namespace bridge
