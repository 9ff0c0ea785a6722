// One helper process: spawned with the shared memory as fd 3 and the read end of a pipe as fd 4,
// whose write end only this side holds, so that the helper sees the host go; waited for until it
// says ready or failed; killed and reaped at the end.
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
    // Closes the pipe, kills the helper and reaps it. Nothing when none runs.
    void end();

    pid_t pid() const { return pid_; }
    // A pidfd of the running helper (readable once it has ended), -1 when none runs.
    int pidfd() const { return pidfd_; }
    // True (the process reaped) once it has ended. Not on the real-time thread.
    bool ended();

  private:
    void closePidfd();

    pid_t pid_ = -1;
    int pidfd_ = -1;
    int pipeWrite_ = -1;
};

}  // namespace bridge::plugin

#endif
