// What the helper does, before it loads the module, so that nothing the module does can reach
// into the host's process: no new privileges, root's capabilities dropped
// (capability_drop.h), a Landlock domain (landlock_domain.h) and a seccomp filter
// (system_call_filter.h), for this thread and every one made after it; so it comes before
// the helper's other threads start. What the system lacks is said in one line (sandbox_note.h),
// and the helper plays on with the rest.
#ifndef BRIDGE_HELPER_SANDBOX_H
#define BRIDGE_HELPER_SANDBOX_H

#include <string>

#include "bridge/helper/sandbox_note.h"

namespace bridge {

struct Sandbox {
    SandboxOutcome outcome;
    std::string note;  // sandboxNote(outcome)
};

Sandbox enterSandbox();

}  // namespace bridge

#endif
