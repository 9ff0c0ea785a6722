// The helper lives only as long as its plug-in instance and the host process that holds it. The
// plug-in holds the only write end of a pipe whose read end the helper has: it closes at cleanup
// and when the host dies. A host that forked without exec keeps the write end alive in its
// child, so the helper watches the host process too, through a pidfd (descriptor 5 from the
// plug-in, else one of its parent), which reads as ready once the whole process has ended (not
// when one of its threads does). Either ends the helper, whatever its processing thread is
// waiting for.
#ifndef BRIDGE_HELPER_HOST_WATCH_H
#define BRIDGE_HELPER_HOST_WATCH_H

#include <string>

namespace bridge {

// A pidfd of the host process: descriptor 5 when it is one (which the plug-in opened while the
// host was surely alive), else a new one of the parent, put on descriptor 5; -1 when the system
// has no pidfds (before Linux 5.3): then only the pipe is watched. Call before the sandbox.
int openHostProcess();

// Starts a thread (of a small stack) that ends the process (exit status 0) once the pipe's write
// end is closed or the host process (`hostProcess`, -1 for none) has ended. False with a one-line
// `error` when `pipeFd` is not a pipe or the thread cannot start.
bool watchHost(int pipeFd, int hostProcess, std::string* error);

// A terminal's interrupt is the host's to act on (it closes its instances): a helper in the
// host's process group (one a harness spawned) leaves it to the pipe.
void leaveInterruptsToTheHost();

}  // namespace bridge

#endif
