// What the helper asks of the system so that a piece is never late for want of the processor or
// of a page: SCHED_FIFO for the processing thread, and all of its memory locked. Either may be
// refused (no privilege, a low limit); the helper then runs as it is, and says so in the header.
#ifndef BRIDGE_HELPER_REALTIME_SETUP_H
#define BRIDGE_HELPER_REALTIME_SETUP_H

#include <cstdint>

namespace bridge {

struct RealtimeGrant {
    bool realtime = false;  // the calling thread runs SCHED_FIFO
    int32_t priority = 0;   // at this priority (0 when not)
    bool memoryLocked = false;
};

// SCHED_FIFO at `priority` for the calling thread (not tried for 0), then mlockall of what is
// mapped now and later: call it once everything the loop uses is made.
RealtimeGrant setUpRealtime(int32_t priority);

}  // namespace bridge

#endif
