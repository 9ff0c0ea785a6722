// The helpers this test process has running: its children named modhost-lv2-helper, from /proc.
#ifndef TESTS_BRIDGE64_HELPER_PROCESSES_H
#define TESTS_BRIDGE64_HELPER_PROCESSES_H

#include <sys/types.h>

#include <cstdint>
#include <vector>

namespace probe {

// Children of this process that run the helper and have not ended (zombies left out).
std::vector<pid_t> runningHelpers();

// True while `pid` is a process of any state but a zombie's.
bool alive(pid_t pid);

// The request word of the memory a running helper shares with its instance, read through /proc
// (tests/support/helper_memory.h): how many pieces the instance has asked it for.
uint32_t requestsOf(pid_t helper);

}  // namespace probe

#endif
