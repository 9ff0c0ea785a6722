/*
 * Moves the calling thread in and out of SCHED_FIFO and sleeps it until absolute deadlines, so the
 * time a piece takes does not add to the period.
 */
#include "bench/bridge64/pacing.h"

#include <pthread.h>
#include <sched.h>
#include <time.h>

#include "bench/bridge/latency_stats.h"

namespace bridgebench {

bool takeRealtime(int priority) {
    if (priority <= 0) {
        return false;
    }
    sched_param param{};
    param.sched_priority = priority;
    return pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
}

void leaveRealtime() {
    sched_param param{};
    param.sched_priority = 0;
    pthread_setschedparam(pthread_self(), SCHED_OTHER, &param);
}

void Pacer::wait() {
    if (gap_ <= 0) {
        return;
    }
    const int64_t now = nowNanoseconds();
    // Restarts from now on the first call or when the next deadline has passed, so no burst
    // follows a delay. With gap 10 and next_ 100, now 105 gives 110 and now 111 gives 121.
    next_ = next_ == 0 || next_ + gap_ < now ? now + gap_ : next_ + gap_;
    timespec at{};
    at.tv_sec = static_cast<time_t>(next_ / 1000000000);
    at.tv_nsec = static_cast<long>(next_ % 1000000000);
    // A signal can end the sleep early; the deadline is absolute, so the same call is simply
    // repeated.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) != 0) {
    }
}

}  // namespace bridgebench
