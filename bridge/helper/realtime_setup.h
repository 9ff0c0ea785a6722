// What the helper asks of the system so that a piece is never late for want of the processor or
// of a page: SCHED_FIFO for the processing thread at the priority priority_choice.h picks, and
// the pages of a period locked (memory_locks.h). Either may be refused (no privilege, a low
// limit); the helper then runs as it is, and says so in the header.
#ifndef BRIDGE_HELPER_REALTIME_SETUP_H
#define BRIDGE_HELPER_REALTIME_SETUP_H

#include <cstdint>
#include <string>

#include "bridge/shared/bridge_memory.h"

namespace bridge {

struct RealtimeGrant {
    bool realtime = false;  // the processing thread runs SCHED_FIFO
    int32_t priority = 0;   // at this priority (0 when not)
    bool memoryLocked = false;
};

// On the processing thread, once the module is open: the priority from the header's
// hostPriority, else from its hostThread's scheduling, else `fallback` (the module file's; 0
// for none), then the period's pages locked (`library` the module's).
RealtimeGrant setUpRealtime(const BridgeMemory* memory, int32_t fallback,
                            const std::string& library);

// When the header names neither the host's priority nor its run() thread yet: a thread (of a
// small stack) that waits for the plug-in's first run() to note that thread, then gives the
// processing thread (the one that called setUpRealtime) the priority chosen from it, and
// updates the header's `realtime` and `priority`. Nothing otherwise.
void followHostThread(BridgeMemory* memory, int32_t fallback);

}  // namespace bridge

#endif
