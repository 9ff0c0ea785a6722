// What /proc tells of the processes a test started and theirs: a host's helper children, and
// whether a process still runs, stopped, or has ended.
#ifndef TESTS_BRIDGE_HOSTS_PROCESS_TABLE_H
#define TESTS_BRIDGE_HOSTS_PROCESS_TABLE_H

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace bridge_test {

// The children of `parent` whose program file is named `program` (the executable's own name,
// which the 15-byte command name would cut short).
std::vector<pid_t> childrenNamed(pid_t parent, const std::string& program);

// The parent's pid, -1 when the process has gone.
pid_t parentOf(pid_t pid);

// The state letter of /proc/PID/stat ('R', 'S', 'T', 'Z', ...), or '\0' when it has gone.
char processState(pid_t pid);

// How a thread is scheduled, from /proc/PID/task/TID/stat (its policy and rt_priority).
struct ThreadScheduling {
    int policy = -1;  // SCHED_OTHER, SCHED_FIFO, ...; -1 when it is gone
    int priority = 0;
};
ThreadScheduling threadScheduling(pid_t pid, pid_t thread);
// Every thread of `pid`, by its id.
std::map<pid_t, ThreadScheduling> threadSchedulings(pid_t pid);

// Neither running nor able to run again: gone, or a zombie nobody has reaped yet.
inline bool ended(pid_t pid) {
    const char state = processState(pid);
    return state == '\0' || state == 'Z' || state == 'X';
}

}  // namespace bridge_test

#endif
