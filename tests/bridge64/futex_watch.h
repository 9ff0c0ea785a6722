// The futex waits the code of this process makes on one thread, as the system call gets them:
// the probe defines syscall() itself (exported, it is what the plug-in loaded at run time binds
// to), records each FUTEX_WAIT and FUTEX_WAIT_BITSET of the watched thread with the time it
// allows, and hands every call on to the C library's. Recording takes no lock and allocates
// nothing.
#ifndef TESTS_BRIDGE64_FUTEX_WATCH_H
#define TESTS_BRIDGE64_FUTEX_WATCH_H

#include <cstdint>
#include <vector>

namespace probe {

struct FutexWait {
    int operation;  // FUTEX_WAIT or FUTEX_WAIT_BITSET, the private flag off
    bool absolute;  // the timeout was an absolute CLOCK_MONOTONIC time
    const void* word;
    int64_t deadline;  // absolute: the time given; relative: the call's time + timeout
    int64_t allowed;   // nanoseconds from the call to the deadline; -1: no timeout
};

// From now on the calling thread's waits are recorded.
void watchFutexWaits();
// Ends the watch; the waits made since it began.
std::vector<FutexWait> watchedFutexWaits();

}  // namespace probe

#endif
