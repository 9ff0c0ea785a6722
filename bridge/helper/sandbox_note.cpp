/*
 * Builds the host's log line from the outcome, one part for each protection that is absent, and
 * leaves it empty if there is none.
 */
#include "bridge/helper/sandbox_note.h"

#include "bridge/helper/landlock_domain.h"

namespace bridge {

std::string sandboxNote(const SandboxOutcome& outcome) {
    std::string missing;
    // Puts the separator before every part but the first, so the parts can be added in any
    // combination.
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
        // The signal clause depends on Landlock too: from kLandlockScopes on, the domain itself
        // confines signals, so a missing filter does not open them.
        add(std::string("no system call filter: a module can change the host's scheduling and "
                        "limits") +
            (outcome.landlock < kLandlockScopes ? ", and signal it" : ""));
    }
    if (!outcome.capabilities) {
        add("root's capabilities could not be dropped");
    }
    return missing.empty() ? "" : "the host is only partly protected from the module: " + missing;
}

}  // namespace bridge
