// What a piece of code does on a real-time thread of the probe's: every allocation and release
// (through the project's allocation hooks, which replace the process's allocator), every mutex
// lock, and every system call but futex, which a seccomp filter on that thread alone traps and a
// SIGSYS handler records (the call then fails with ENOSYS instead of running).
#ifndef TESTS_BRIDGE64_REALTIME_WATCH_H
#define TESTS_BRIDGE64_REALTIME_WATCH_H

#include <cstdint>
#include <functional>
#include <string>

namespace probe {

struct RealtimeCounts {
    uint64_t allocations = 0;
    uint64_t releases = 0;
    uint64_t locks = 0;
    uint64_t systemCalls = 0;
    // The first few trapped calls' numbers, for the failure message.
    std::string callNumbers;
};

// Runs `body` on a fresh thread under the filter and the hooks' watch; the thread then waits
// for good (a filtered thread cannot end cleanly), so each call costs one parked thread.
RealtimeCounts watchRealtime(const std::function<void()>& body);

}  // namespace probe

#endif
