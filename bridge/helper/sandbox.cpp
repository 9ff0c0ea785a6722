#include "bridge/helper/sandbox.h"

#include <sys/prctl.h>

#include "bridge/helper/capability_drop.h"
#include "bridge/helper/landlock_domain.h"
#include "bridge/helper/system_call_filter.h"

namespace bridge {

namespace {

std::string noteOn(const SandboxOutcome& outcome) {
    std::string missing;
    const auto add = [&missing](const std::string& part) {
        missing += (missing.empty() ? "" : "; ") + part;
    };
    if (outcome.landlock == 0) {
        add("no Landlock on this system: a module run by the host's user can read and write "
            "the host's memory through /proc/PID/mem and open its descriptors through "
            "/proc/PID/fd, and write to files");
    } else if (outcome.landlock < kLandlockScopes) {
        add("Landlock " + std::to_string(outcome.landlock) +
            " on this system (6 scopes signals and sockets): abstract sockets outside the "
            "helper stay open to a module");
    }
    if (!outcome.filter) {
        add("no system call filter: a module can change the host's scheduling and limits" +
            std::string(outcome.landlock < kLandlockScopes ? ", and signal it" : ""));
    }
    if (!outcome.capabilities) {
        add("root's capabilities could not be dropped");
    }
    return missing.empty() ? "" : "the host is only partly protected from the module: " + missing;
}

}  // namespace

SandboxOutcome enterSandbox() {
    SandboxOutcome outcome;
    // Landlock and an unprivileged seccomp filter both need it; a program the module runs can
    // then gain nothing by set-user-ID or file capabilities either.
    const bool noNewPrivileges = prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0;
    outcome.capabilities = dropCapabilities();
    if (noNewPrivileges) {
        outcome.landlock = enterLandlockDomain();
        outcome.filter = installSystemCallFilter(outcome.landlock);
    }
    outcome.note = noteOn(outcome);
    return outcome;
}

}  // namespace bridge
