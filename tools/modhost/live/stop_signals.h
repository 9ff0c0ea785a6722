// How a signal stops modhost live: the first SIGINT or SIGTERM is noted and makes a descriptor
// readable (a pipe the handler writes to), on which the main thread sleeps; a second one ends
// the program at once with a line, even while the first waits on a server that does not answer.
#ifndef TOOLS_MODHOST_LIVE_STOP_SIGNALS_H
#define TOOLS_MODHOST_LIVE_STOP_SIGNALS_H

namespace modhost::live {

// Installs the handlers (once, from the main thread).
void catchStopSignals();
// The first stop signal taken, 0 before any.
int stopSignal();
// Readable from the first stop signal on; -1 before catchStopSignals().
int stopSignalDescriptor();

}  // namespace modhost::live

#endif
