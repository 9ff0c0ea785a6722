// The battery's allocator on glibc: the process's hooks, watched by a counter that takes the
// call stack of the first call it counts.
#include <execinfo.h>

#include "tools/modhost/check/child_allocator.h"

namespace modhost::check::allocator {

namespace {

static_assert(int(kEntries) == int(hooks::kCalls) && int(kMutexLock) == int(hooks::kMutexLock),
              "the check's entries are the hooks' calls, in their order");

// Megabytes of freed memory held back: more than a module frees in a few calls, little enough
// for the many instances of a test.
constexpr size_t kHeldBlocks = 4096;
constexpr size_t kHeldBytes = 8u << 20;

// The battery's memory holds its patterns from the first allocation made after start-up.
const bool patternsOn = (hooks::setPatterns(0xA5, 0xDD), true);

}  // namespace

bool available() {
    return patternsOn;
}

Counting::Counting() : outer_(hooks::watch(this)) {}

Counting::~Counting() {
    hooks::watch(outer_);
}

void Counting::onCall(hooks::Call call, const void*, const void*) {
    if (!counts_.any()) {
        // The frames go into the counter's own buffer: nothing is allocated here. (The crash
        // trace loaded the unwinder before the test ran.)
        counts_.frameCount = backtrace(counts_.frames, Counts::kMostFrames);
    }
    ++counts_.calls[call];
}

Paused::Paused() : outer_(hooks::watch(nullptr)) {}

Paused::~Paused() {
    hooks::watch(outer_);
}

void setPatterns(uint8_t fresh, uint8_t freed, bool on) {
    hooks::setPatterns(fresh, freed, on);
}

uint8_t freedPattern() {
    return hooks::freedPattern();
}

void holdFreedMemory() {
    hooks::holdFreedBlocks(kHeldBlocks, kHeldBytes);
}

void stopHoldingFreedMemory() {
    hooks::holdFreedBlocks(0, 0);
}

}  // namespace modhost::check::allocator
