/*
 * Writes a piece's notes into the shared period, publishes the next sequence number as the request
 * and waits for the reply word to change. The number starts from the request word found in the
 * memory and grows by one per piece, so request and reply have to stay in step.
 */
#include "bench/bridge64/round_trip.h"

#include "bench/bridge/latency_stats.h"
#include "bridge/shared/futex_word.h"

namespace bridgebench {

// perPeriod must not exceed kMaxEvents, the size of the local array.
void RoundTrip::writePiece(uint32_t frames) {
    Note notes[bridge::kMaxEvents];
    const auto count = static_cast<uint32_t>(load_.perPeriod());
    load_.next(frames, notes);
    bridge::BridgePeriod& period = shared_->period;
    period.frames = frames;
    period.inCount = count;
    for (uint32_t e = 0; e < count; ++e) {
        bridge::BridgeEvent& event = period.in[e];
        event.frame = notes[e].frame;
        event.port = 0;
        event.size = 3;
        for (int b = 0; b < 3; ++b) {
            event.bytes[b] = notes[e].bytes[b];
        }
        event.bytes[3] = 0;
    }
}

int64_t RoundTrip::piece(uint32_t frames) {
    writePiece(frames);
    const timespec limit{1, 0};
    const int64_t begin = nowNanoseconds();
    // The period is complete before this, as the other side may read it as soon as the number
    // changes.
    bridge::publish(&shared_->request, ++sequence_);
    // Until the answer comes, the reply word still holds the previous piece's number.
    bridge::awaitChange(&shared_->reply, sequence_ - 1, spins_, &limit);
    return nowNanoseconds() - begin;
}

std::vector<int64_t> timeBackToBack(RoundTrip* trip, uint32_t frames, size_t warmUp, size_t count) {
    std::vector<int64_t> times;
    times.reserve(count);
    // With warmUp 10 and count 100, 110 pieces run and the last 100 times are kept.
    for (size_t k = 0; k < warmUp + count; ++k) {
        const int64_t time = trip->piece(frames);
        if (k >= warmUp) {
            times.push_back(time);
        }
    }
    return times;
}

}  // namespace bridgebench
