// The helper lives only as long as its plug-in instance: the plug-in holds the only write end of
// a pipe whose read end the helper has; when that end closes (cleanup, or the host died), the
// helper goes too, whatever its processing thread is waiting for.
#ifndef BRIDGE_HELPER_HOST_WATCH_H
#define BRIDGE_HELPER_HOST_WATCH_H

#include <string>

namespace bridge {

// Starts a thread that ends the process (exit status 0) once the pipe's write end is closed.
// False with a one-line `error` when `fd` is not a pipe or the thread cannot start.
bool watchHost(int fd, std::string* error);

// A terminal's interrupt goes to the host's whole process group, the helper among them: it is
// the host's to act on (it closes its instances), so the helper leaves it to the pipe.
void leaveInterruptsToTheHost();

}  // namespace bridge

#endif
