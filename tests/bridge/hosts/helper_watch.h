// The bridge's helper processes of a jalv the test runs, as /proc shows them: which one is
// there, how often the plug-in replaced it, and one frozen by the test that must not outlive it.
#ifndef TESTS_BRIDGE_HOSTS_HELPER_WATCH_H
#define TESTS_BRIDGE_HOSTS_HELPER_WATCH_H

#include <sys/types.h>

#include <cstdint>

#include <vector>

namespace bridge_test {

// The helper of the one bridged plug-in jalv runs; -1 while there is none (or more than one).
pid_t helperOf(pid_t jalv);

// The pieces the plug-in gave up waiting for since it started `helper`, read from the memory
// the helper shares with it: the host's memfd whose inode the helper has mapped, as /proc shows
// both (the helper may have closed its own descriptor of it). 0 when that cannot be read.
uint32_t missedPieces(pid_t helper);

// The helpers jalv has had, told apart by their process ids, as far as the test looked.
class HelperWatch {
  public:
    explicit HelperWatch(pid_t jalv) : jalv_(jalv) { look(); }
    void look();
    int replacements() const { return seen_.empty() ? 0 : static_cast<int>(seen_.size()) - 1; }
    pid_t current() const { return seen_.empty() ? -1 : seen_.back(); }

  private:
    pid_t jalv_;
    std::vector<pid_t> seen_;
};

// Kills the helper it watches if that is still frozen as this goes: one whose restart never
// came would outlive jalv, as no closed pipe can wake it.
class FrozenHelperGuard {
  public:
    FrozenHelperGuard() = default;
    FrozenHelperGuard(const FrozenHelperGuard&) = delete;
    FrozenHelperGuard& operator=(const FrozenHelperGuard&) = delete;
    ~FrozenHelperGuard();
    void watch(pid_t helper) { helper_ = helper; }

  private:
    pid_t helper_ = -1;
};

}  // namespace bridge_test

#endif
