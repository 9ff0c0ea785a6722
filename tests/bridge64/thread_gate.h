// Holds every thread the probe's process starts from now on at its very start, until the test
// lets it go: what a host does in the meantime runs before the plug-in's new threads have run at
// all, as it does on a loaded machine that is slow to schedule them. The probe defines
// pthread_create for that (it exports its symbols, so the plug-in binds to it too); while
// nothing is held, each call goes straight to the C library's.
#ifndef TESTS_BRIDGE64_THREAD_GATE_H
#define TESTS_BRIDGE64_THREAD_GATE_H

#include <sys/types.h>

#include <cstdint>

namespace probe {

// Threads started from now on are held, each with a number from 0 in the order they start.
void holdNewThreads();
// Lets the held threads numbered below `count` go; their kernel thread ids once they run.
void letThreadsGo(uint32_t count);
// The kernel id of held thread `number` once it was let go and runs (a bounded wait; 0 when it
// never ran).
pid_t threadLetGo(uint32_t number);
// Lets every held thread go, and starts the later ones at once.
void releaseNewThreads();

// True once kernel thread `thread` of this process sleeps in system call `call` (bounded).
bool awaitSleepingIn(pid_t thread, long call);

}  // namespace probe

#endif
