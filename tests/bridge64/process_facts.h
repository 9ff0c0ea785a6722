// What /proc shows of another process, for the tests of what a helper inherits and holds: its
// descriptors, environment, status lines, and the scheduling of each of its threads.
#ifndef TESTS_BRIDGE64_PROCESS_FACTS_H
#define TESTS_BRIDGE64_PROCESS_FACTS_H

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace probe {

// Each open descriptor and what /proc/PID/fd/N names ("/dev/null", "pipe:[...]", ...).
std::map<int, std::string> openDescriptors(pid_t pid);

// Its environment's entries, NAME=VALUE.
std::vector<std::string> environmentOf(pid_t pid);

// The value of a line "KEY:\tVALUE" of /proc/PID/status, "" when there is none.
std::string statusField(pid_t pid, const std::string& key);
// The kilobytes of a "KEY: N kB" line (VmLck, VmRSS), -1 when there is none.
long statusKilobytes(pid_t pid, const std::string& key);

struct ThreadPolicy {
    int policy = -1;  // SCHED_OTHER, SCHED_FIFO, ...; -1 when the thread is gone
    int priority = 0;
};
// From /proc/PID/task/TID/stat (rt_priority and policy).
ThreadPolicy threadPolicy(pid_t pid, pid_t thread);
// Every thread of `pid` by its id.
std::map<pid_t, ThreadPolicy> threadPolicies(pid_t pid);

}  // namespace probe

#endif
