// The one line a helper leaves for the host's log when the system lacks part of its sandbox
// (sandbox.h): what is missing and what a module can then still do to the host.
#ifndef BRIDGE_HELPER_SANDBOX_NOTE_H
#define BRIDGE_HELPER_SANDBOX_NOTE_H

#include <string>

namespace bridge {

struct SandboxOutcome {
    int landlock = 0;  // the Landlock version entered, 0 for none
    bool filter = false;
    bool capabilities = false;  // none left but the two kept
};

// Empty when every protection holds.
std::string sandboxNote(const SandboxOutcome& outcome);

}  // namespace bridge

#endif
