// The helpers this test process has running: its children named modhost-lv2-helper, from /proc.
#ifndef TESTS_BRIDGE64_HELPER_PROCESSES_H
#define TESTS_BRIDGE64_HELPER_PROCESSES_H

#include <sys/types.h>

#include <vector>

namespace probe {

// Children of this process that run the helper and have not ended (zombies left out).
std::vector<pid_t> runningHelpers();

// True while `pid` is a process of any state but a zombie's.
bool alive(pid_t pid);

}  // namespace probe

#endif
