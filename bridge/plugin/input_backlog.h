// The MIDI a host sent while no helper could take it: the events of the pieces played while the
// helper was late or being replaced, and those of a run of 0 frames. Kept in their order, at
// most kBacklogEvents (the rest counted), and played at frame 0 of the next piece that runs,
// before that piece's own. Real-time: fixed storage, nothing allocated.
#ifndef BRIDGE_PLUGIN_INPUT_BACKLOG_H
#define BRIDGE_PLUGIN_INPUT_BACKLOG_H

#include <cstdint>

#include "bridge/shared/bridge_memory.h"

namespace bridge::plugin {

// As many as one piece carries: a backlog longer than that would need several pieces to play.
constexpr uint32_t kBacklogEvents = kMaxEvents;

class InputBacklog {
  public:
    uint32_t size() const { return count_; }
    // Where the next events go, and how many fit; then added() with how many were written there.
    BridgeEvent* tail() { return events_ + count_; }
    uint32_t room() const { return kBacklogEvents - count_; }
    void added(uint32_t count);
    // Puts `count` events before the kept ones (those sent to a helper that never answered);
    // what no longer fits is dropped from the end and counted in the return value.
    uint32_t prepend(const BridgeEvent* events, uint32_t count);
    // The first `count` events into `out`, each at frame 0, and forgets them.
    void takeFront(BridgeEvent* out, uint32_t count);
    void clear() { count_ = 0; }

  private:
    BridgeEvent events_[kBacklogEvents] = {};
    uint32_t count_ = 0;
};

}  // namespace bridge::plugin

#endif
