// What the helper does, before it loads the module, so that nothing the module does can reach
// into the host's process: no new privileges, root's capabilities dropped
// (capability_drop.h), a Landlock domain (landlock_domain.h) and a seccomp filter
// (system_call_filter.h), for this thread and every one made after it; so it comes before
// the helper's other threads start. What the system lacks is said in one line (`note`), and the
// helper plays on with the rest.
#ifndef BRIDGE_HELPER_SANDBOX_H
#define BRIDGE_HELPER_SANDBOX_H

#include <string>

namespace bridge {

struct SandboxOutcome {
    int landlock = 0;  // the Landlock version entered, 0 for none
    bool filter = false;
    bool capabilities = false;  // none left but the two kept
    // Empty when every protection holds, else one line on what is missing and what it leaves.
    std::string note;
};

SandboxOutcome enterSandbox();

}  // namespace bridge

#endif
