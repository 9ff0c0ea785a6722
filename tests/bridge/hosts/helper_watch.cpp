/*
 * Finds a jalv's helper among its child processes, reads the helper's missed-piece counter through
 * /proc, and records each change of process id so that replacements can be counted.
 */
#include "tests/bridge/hosts/helper_watch.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstddef>
#include <string>

#include "bridge/shared/bridge_memory.h"
#include "tests/bridge/hosts/process_table.h"

namespace bridge_test {

pid_t helperOf(pid_t jalv) {
    const std::vector<pid_t> helpers = childrenNamed(jalv, "modhost-lv2-helper");
    return helpers.size() == 1 ? helpers[0] : -1;
}

uint32_t missedPieces(pid_t helper) {
    if (helper <= 0) {
        return 0;
    }
    const int fd = open(("/proc/" + std::to_string(helper) + "/fd/3").c_str(), O_RDONLY);
    if (fd < 0) {
        return 0;
    }
    uint32_t missed = 0;
    // The counter's byte position in the mapped file, so nothing has to be mapped here.
    const off_t at =
        offsetof(bridge::BridgeMemory, header) + offsetof(bridge::BridgeHeader, missedPieces);
    if (pread(fd, &missed, sizeof missed, at) != static_cast<ssize_t>(sizeof missed)) {
        missed = 0;
    }
    close(fd);
    return missed;
}

void HelperWatch::look() {
    const pid_t helper = helperOf(jalv_);
    // Looks that find A, A, then B store two ids, which makes one replacement.
    if (helper > 0 && (seen_.empty() || seen_.back() != helper)) {
        seen_.push_back(helper);
    }
}

FrozenHelperGuard::~FrozenHelperGuard() {
    // SIGKILL ends even a stopped process.
    if (helper_ > 0 && processState(helper_) == 'T') {
        kill(helper_, SIGKILL);
    }
}

}  // namespace bridge_test
