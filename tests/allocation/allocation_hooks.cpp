// The counts of the process's allocation hooks that these tests need: blocks made and blocks
// released, on the calling thread.
#include "tests/allocation/allocation_hooks.h"

#include "tools/modhost/hooks/allocation_hooks.h"

namespace allocation {

namespace {

class Counter : public hooks::Watcher {
  public:
    void onCall(hooks::Call call, const void* released, const void* made) override {
        if (call == hooks::kMutexLock) {
            return;
        }
        counts.allocations += made != nullptr ? 1 : 0;
        counts.releases += released != nullptr ? 1 : 0;
    }
    Counts counts;
};

// Per thread, so that a count covers what one thread does (the modules and the test run on one;
// a live host's real-time thread is watched alone).
thread_local Counter counter;

}  // namespace

void startCounting() {
    counter.counts = Counts{};
    hooks::watch(&counter);
}

Counts stopCounting() {
    hooks::watch(nullptr);
    return counter.counts;
}

}  // namespace allocation
