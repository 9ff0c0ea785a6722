// A function run in a forked child process and watched until it ends or its time is up: the one
// runner, on POSIX, under every guarded command (info, play) and every test of the check.
#ifndef TOOLS_MODHOST_PROCESS_FORKED_CHILD_H
#define TOOLS_MODHOST_PROCESS_FORKED_CHILD_H

#include <sys/types.h>

#include <functional>

namespace modhost {

// How the child ended.
struct ChildEnding {
    // Null once the child ran; else what the system refused ("cannot fork").
    const char* failure = nullptr;
    bool timedOut = false;  // `expired` said so, and the child was killed (SIGKILL)
    int signal = 0;         // the signal that ended it, or 0 when it exited
    int exitCode = 0;       // its exit code, when it exited
};

// Runs `body` in a child process, whose exit code is what `body` returns (after the child's
// streams are flushed). The parent calls `started` with the child's id, then waits: it asks
// `expired` every few milliseconds (at once when the child ends) and kills a child past its time.
ChildEnding runInChild(const std::function<int()>& body, const std::function<void(pid_t)>& started,
                       const std::function<bool()>& expired);

}  // namespace modhost

#endif
