// How a command that writes files meets Ctrl-C and closed pipes: the interrupt becomes a flag it
// looks at between blocks (and that ends a wait for a FIFO's reader), so that it can remove what
// it left unfinished and say so in one line; a closed pipe becomes a write error (EPIPE) rather
// than a silent end by SIGPIPE.
#ifndef TOOLS_MODHOST_INTERRUPTION_H
#define TOOLS_MODHOST_INTERRUPTION_H

namespace modhost {

// From now on, for the rest of the process.
void catchInterrupts();
// An interrupt (SIGINT) has arrived since catchInterrupts().
bool interrupted();

}  // namespace modhost

#endif
