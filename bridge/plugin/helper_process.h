// One helper process: spawned (helper_spawn.h) with the shared memory as fd 3, the read end of a
// pipe as fd 4, whose write end only this side holds, and a pidfd of the host as fd 5, so that
// the helper sees the host go; waited for until it says ready or failed; killed and reaped at
// the end. The process is held by its pidfd from the spawn on: a host that reaps its children
// itself, or ignores SIGCHLD, frees the pid, and the pid may then be another process's, but the
// pidfd still names the helper, so nothing here ever signals another process.
#ifndef BRIDGE_PLUGIN_HELPER_PROCESS_H
#define BRIDGE_PLUGIN_HELPER_PROCESS_H

#include <sys/types.h>

#include <string>
#include <vector>

#include "bridge/shared/bridge_memory.h"

namespace bridge::plugin {

class HelperProcess {
  public:
    HelperProcess() = default;
    ~HelperProcess() { end(); }
    HelperProcess(const HelperProcess&) = delete;
    HelperProcess& operator=(const HelperProcess&) = delete;

    // argv[0] is `program`'s file name. False with a one-line `error`.
    bool spawn(const std::string& program, const std::vector<std::string>& arguments, int memoryFd,
               std::string* error);
    // Until the helper's state is ready or failed, it exits, or `seconds` pass; polls, so never
    // on the real-time thread. The state it found; kHelperStarting when it ran out of time or the
    // helper ended without a word (`error` then says which).
    HelperState awaitStart(const BridgeMemory* memory, double seconds, std::string* error);
    // Closes the pipe, kills the helper through its pidfd and reaps it. Nothing when none runs.
    void end();

    // The helper's pid as it was spawned, for messages; -1 when none runs.
    pid_t pid() const { return pid_; }
    // The pidfd that holds the helper; -1 when none runs.
    int pidfd() const { return pidfd_; }
    // True (the process reaped, by this side or by the host) once it has ended. Not on the
    // real-time thread.
    bool ended();

  private:
    void forget();

    pid_t pid_ = -1;
    int pidfd_ = -1;
    int pipeWrite_ = -1;
};

}  // namespace bridge::plugin

#endif
