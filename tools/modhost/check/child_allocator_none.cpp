// Where the battery's allocator is not built in: nothing is counted or filled.
#include "tools/modhost/check/child_allocator.h"

namespace modhost::check::allocator {

bool available() {
    return false;
}

Counting::Counting() : outer_(nullptr) {}
Counting::~Counting() {}
Paused::Paused() : outer_(nullptr) {}
Paused::~Paused() {}

void setPatterns(uint8_t, uint8_t, bool) {}

}  // namespace modhost::check::allocator
