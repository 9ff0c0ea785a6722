/*
 * Keeps the waiting events packed from index 0 of one fixed array: adding extends the tail, while
 * prepending and taking shift what remains.
 */
#include "bridge/plugin/input_backlog.h"

#include <cstring>

namespace bridge::plugin {

void InputBacklog::added(uint32_t count) {
    count_ += count < room() ? count : room();
}

uint32_t InputBacklog::prepend(const BridgeEvent* events, uint32_t count) {
    const uint32_t first = count < kBacklogEvents ? count : kBacklogEvents;
    const uint32_t kept = count_ < kBacklogEvents - first ? count_ : kBacklogEvents - first;
    const uint32_t lost = (count - first) + (count_ - kept);
    // Moved before the copy below, which would overwrite the first kept events. With room for 8, 6
    // kept and 4 prepended, 4 of the kept stay and 2 are lost.
    std::memmove(events_ + first, events_, kept * sizeof(BridgeEvent));
    std::memcpy(events_, events, first * sizeof(BridgeEvent));
    count_ = first + kept;
    return lost;
}

void InputBacklog::takeFront(BridgeEvent* out, uint32_t count) {
    const uint32_t taken = count < count_ ? count : count_;
    for (uint32_t e = 0; e < taken; ++e) {
        out[e] = events_[e];
        out[e].frame = 0;
    }
    std::memmove(events_, events_ + taken, (count_ - taken) * sizeof(BridgeEvent));
    count_ -= taken;
}

}  // namespace bridge::plugin
