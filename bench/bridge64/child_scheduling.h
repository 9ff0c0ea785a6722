// What the scheduler gave the processes this one started (the bridge's helper): each child's
// name and the policy of each of its threads, read from /proc, for the report.
#ifndef BENCH_BRIDGE64_CHILD_SCHEDULING_H
#define BENCH_BRIDGE64_CHILD_SCHEDULING_H

#include <string>

namespace bridgebench {

// "modhost-lv2-hel (pid 5361): SCHED_FIFO 8, SCHED_OTHER" per child, "; " between them.
std::string childScheduling();

}  // namespace bridgebench

#endif
