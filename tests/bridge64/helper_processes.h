// The helpers this test process has running: its children named modhost-lv2-helper, from /proc.
#ifndef TESTS_BRIDGE64_HELPER_PROCESSES_H
#define TESTS_BRIDGE64_HELPER_PROCESSES_H

#include <sys/types.h>

#include <cstdint>
#include <vector>

#include "bridge/shared/bridge_memory.h"

namespace probe {

// Children of this process that run the helper and have not ended (zombies left out).
std::vector<pid_t> runningHelpers();

// True while `pid` is a process of any state but a zombie's.
bool alive(pid_t pid);
// Its state letter in /proc ('T' stopped, 'Z' a zombie), '\0' once it is gone.
char processState(pid_t pid);
// Sends `signal` and waits (bounded) until the process shows it: stopped for SIGSTOP, running
// again for SIGCONT, ended for the rest. False when it never did.
bool signalAndSettle(pid_t pid, int signal);

// The request word of the memory a running helper shares with its instance, read through /proc
// (tests/support/helper_memory.h): how many pieces the instance has asked it for.
uint32_t requestsOf(pid_t helper);
// The reply word of the same memory: the last piece the helper answered.
uint32_t repliesOf(pid_t helper);
// Until the helper has answered every piece it was asked for (bounded); false when it never did.
bool awaitAnswered(pid_t helper);
// The pieces the instance gave up waiting for since it started the helper.
uint32_t missedPiecesOf(pid_t helper);

}  // namespace probe

#endif
