// Pieces through the shared memory to the echo and back, timed on the driver's side from the
// request's publish to the reply, waiting as the bridge's plug-in does (spin, then FUTEX_WAIT).
#ifndef BENCH_BRIDGE64_ROUND_TRIP_H
#define BENCH_BRIDGE64_ROUND_TRIP_H

#include <cstdint>
#include <vector>

#include "bench/bridge64/midi_load.h"
#include "bridge/shared/bridge_memory.h"

namespace bridgebench {

struct TimingPlan {
    size_t count;     // timed pieces
    size_t warmUp;    // pieces run first and not timed
    int64_t gap;      // nanoseconds from one piece's start to the next; 0: back to back
    uint32_t frames;  // of each piece
    int spins;        // the driver's spin before it sleeps on the reply
};

// Each piece carries the load's notes, written before the clock starts.
std::vector<int64_t> timeRoundTrips(bridge::BridgeMemory* shared, const TimingPlan& plan,
                                    MidiLoad* load);

}  // namespace bridgebench

#endif
