// Starting a helper process, held from its first instant by a pidfd: clone(CLONE_PIDFD) shares
// the host's memory until the exec (CLONE_VM | CLONE_VFORK, as posix_spawn does, so that a large
// host copies no page tables and its real-time thread meets no copy-on-write faults), and in
// between sets up what the helper starts with:
//   descriptors 0 /dev/null, 1 and 2 the host's (/dev/null where the host has none), 3 the
//   shared memory, 4 the read end of the host's pipe, 5 a pidfd of the host process; nothing
//   else (close_range);
//   a session and process group of its own (a terminal's Ctrl-C, job control and hang-up signals
//   are the host's, and a module cannot take the host's terminal);
//   SCHED_OTHER, every signal's default action, no signal blocked;
//   the environment it is given (helper_environment.h).
#ifndef BRIDGE_PLUGIN_HELPER_SPAWN_H
#define BRIDGE_PLUGIN_HELPER_SPAWN_H

#include <sys/types.h>

#include <string>
#include <vector>

namespace bridge::plugin {

struct SpawnRequest {
    std::string program;
    std::vector<std::string> arguments;    // argv, argv[0] first
    std::vector<std::string> environment;  // NAME=VALUE
    int memoryFd = -1;                     // becomes the helper's 3
    int pipeRead = -1;                     // becomes its 4
};

struct SpawnedHelper {
    pid_t pid = -1;
    int pidfd = -1;  // close-on-exec; the caller's to close
};

// False with a one-line `error` ("PROGRAM: reason" when the exec failed, the child reaped).
bool spawnHelper(const SpawnRequest& request, SpawnedHelper* spawned, std::string* error);

}  // namespace bridge::plugin

#endif
