// Pieces through the shared memory to the echo and back, timed on the driver's side from the
// request's publish to the reply, waiting as the bridge's plug-in does (spin, then FUTEX_WAIT).
#ifndef BENCH_BRIDGE64_ROUND_TRIP_H
#define BENCH_BRIDGE64_ROUND_TRIP_H

#include <cstdint>
#include <vector>

#include "bench/bridge64/midi_load.h"
#include "bridge/shared/bridge_memory.h"

namespace bridgebench {

class RoundTrip {
  public:
    // `spins`: the driver's before it sleeps on the reply.
    RoundTrip(bridge::BridgeMemory* shared, int spins, int perPeriod)
        : shared_(shared), spins_(spins), load_(perPeriod), sequence_(shared->request.value) {}
    // One piece with the load's notes, written before the clock starts; its nanoseconds.
    int64_t piece(uint32_t frames);

  private:
    void writePiece(uint32_t frames);

    bridge::BridgeMemory* shared_;
    int spins_;
    MidiLoad load_;
    uint32_t sequence_;
};

// `count` pieces of `frames` back to back, after `warmUp` untimed ones.
std::vector<int64_t> timeBackToBack(RoundTrip* trip, uint32_t frames, size_t warmUp, size_t count);

}  // namespace bridgebench

#endif
