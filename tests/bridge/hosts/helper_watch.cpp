#include "tests/bridge/hosts/helper_watch.h"

#include <signal.h>
#include <unistd.h>

#include <cstddef>
#include <string>

#include "bridge/shared/bridge_memory.h"
#include "tests/bridge/hosts/process_table.h"
#include "tests/support/helper_memory.h"

namespace bridge_test {

pid_t helperOf(pid_t jalv) {
    const std::vector<pid_t> helpers = childrenNamed(jalv, "modhost-lv2-helper");
    return helpers.size() == 1 ? helpers[0] : -1;
}

uint32_t missedPieces(pid_t helper) {
    uint32_t missed = 0;
    const size_t at =
        offsetof(bridge::BridgeMemory, header) + offsetof(bridge::BridgeHeader, missedPieces);
    return helper > 0 && test_support::readHelperMemory(helper, at, &missed, sizeof missed) ? missed
                                                                                            : 0;
}

void HelperWatch::look() {
    const pid_t helper = helperOf(jalv_);
    if (helper > 0 && (seen_.empty() || seen_.back() != helper)) {
        seen_.push_back(helper);
    }
}

FrozenHelperGuard::~FrozenHelperGuard() {
    if (helper_ > 0 && processState(helper_) == 'T') {
        kill(helper_, SIGKILL);
    }
}

}  // namespace bridge_test
