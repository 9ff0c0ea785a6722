// How a command that writes files meets Ctrl-C and closed pipes. The first interrupt becomes a
// flag the command looks at between blocks (and that ends a wait for a FIFO's reader or a write
// to one), so that it can remove what it left unfinished and say so in one line. A second one,
// for a module that does not come back from a call, removes the temporary files still being
// written and ends the process at once; so does SIGTERM, with which the guard ends a command past
// its time limit (on POSIX). A closed pipe becomes a write error (EPIPE) rather than a
// silent end by SIGPIPE.
#ifndef TOOLS_MODHOST_PROCESS_INTERRUPTION_H
#define TOOLS_MODHOST_PROCESS_INTERRUPTION_H

#include <string>

namespace modhost {

// From now on, for the rest of the process; the lines name `command` ("play").
void catchInterrupts(const char* command);
// An interrupt (SIGINT) has arrived since catchInterrupts().
bool interrupted();

// A temporary file the second interrupt (or the time limit) removes, until it is forgotten (renamed or removed).
// Up to 8 at once; a path of 1024 bytes or more is not kept.
void removeOnSecondInterrupt(const std::string& path);
void forgetOnSecondInterrupt(const std::string& path);

}  // namespace modhost

#endif
