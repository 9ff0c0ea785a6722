#include "bridge/helper/sandbox.h"

#include <sys/prctl.h>

#include "bridge/helper/capability_drop.h"
#include "bridge/helper/landlock_domain.h"
#include "bridge/helper/system_call_filter.h"

namespace bridge {

Sandbox enterSandbox() {
    Sandbox sandbox;
    SandboxOutcome& outcome = sandbox.outcome;
    // Landlock and an unprivileged seccomp filter both need it; a program the module runs can
    // then gain nothing by set-user-ID or file capabilities either.
    const bool noNewPrivileges = prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0;
    outcome.capabilities = dropCapabilities();
    if (noNewPrivileges) {
        outcome.landlock = enterLandlockDomain();
        outcome.filter = installSystemCallFilter(outcome.landlock);
    }
    sandbox.note = sandboxNote(outcome);
    return sandbox;
}

}  // namespace bridge
