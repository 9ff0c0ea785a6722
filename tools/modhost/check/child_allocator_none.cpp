// Where the battery's allocator is not built in: nothing is counted, filled or held back.
#include "tools/modhost/check/child_allocator.h"

namespace modhost::check::allocator {

bool available() {
    return false;
}

Counting::Counting() : outer_(nullptr) {}
Counting::~Counting() {}
void Counting::onCall(hooks::Call, const void*, const void*) {}
Paused::Paused() : outer_(nullptr) {}
Paused::~Paused() {}

void setPatterns(uint8_t, uint8_t, bool) {}

uint8_t freedPattern() {
    return 0;
}

void holdFreedMemory() {}

void stopHoldingFreedMemory() {}

}  // namespace modhost::check::allocator
