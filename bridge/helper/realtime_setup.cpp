#include "bridge/helper/realtime_setup.h"

#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>

namespace bridge {

namespace {

// What the system granted, read back rather than assumed from the request.
void readScheduling(RealtimeGrant* grant) {
    int policy = 0;
    sched_param granted{};
    if (pthread_getschedparam(pthread_self(), &policy, &granted) == 0 && policy == SCHED_FIFO) {
        grant->realtime = true;
        grant->priority = granted.sched_priority;
    }
}

}  // namespace

RealtimeGrant setUpRealtime(int32_t priority) {
    RealtimeGrant grant;
    if (priority > 0) {
        const int highest = sched_get_priority_max(SCHED_FIFO);
        sched_param wanted{};
        wanted.sched_priority = priority < highest ? priority : highest;
        if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &wanted) == 0) {
            readScheduling(&grant);
        }
    }
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer's shadow is a fixed part of the address space: locking it would make it all
    // resident.
    grant.memoryLocked = false;
#else
    grant.memoryLocked = mlockall(MCL_CURRENT | MCL_FUTURE) == 0;
#endif
    return grant;
}

}  // namespace bridge
