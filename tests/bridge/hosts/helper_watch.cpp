#include "tests/bridge/hosts/helper_watch.h"

#include <signal.h>

#include "tests/bridge/hosts/process_table.h"

namespace bridge_test {

pid_t helperOf(pid_t jalv) {
    const std::vector<pid_t> helpers = childrenNamed(jalv, "modhost-lv2-helper");
    return helpers.size() == 1 ? helpers[0] : -1;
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
