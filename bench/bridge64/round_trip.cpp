#include "bench/bridge64/round_trip.h"

#include "bench/bridge/latency_stats.h"
#include "bench/bridge64/pacing.h"
#include "bridge/shared/futex_word.h"

namespace bridgebench {

namespace {

void writePiece(bridge::BridgePeriod* period, uint32_t frames, MidiLoad* load) {
    Note notes[bridge::kMaxEvents];
    const auto count = static_cast<uint32_t>(load->perPeriod());
    load->next(frames, notes);
    period->frames = frames;
    period->inCount = count;
    for (uint32_t e = 0; e < count; ++e) {
        bridge::BridgeEvent& event = period->in[e];
        event.frame = notes[e].frame;
        event.port = 0;
        event.size = 3;
        for (int b = 0; b < 3; ++b) {
            event.bytes[b] = notes[e].bytes[b];
        }
        event.bytes[3] = 0;
    }
}

}  // namespace

std::vector<int64_t> timeRoundTrips(bridge::BridgeMemory* shared, const TimingPlan& plan,
                                    MidiLoad* load) {
    std::vector<int64_t> times;
    times.reserve(plan.count);
    Pacer pacer(plan.gap);
    uint32_t sequence = shared->request.value;
    const timespec limit{1, 0};
    for (size_t k = 0; k < plan.warmUp + plan.count; ++k) {
        pacer.wait();
        writePiece(&shared->period, plan.frames, load);
        const int64_t begin = nowNanoseconds();
        bridge::publish(&shared->request, ++sequence);
        bridge::awaitChange(&shared->reply, sequence - 1, plan.spins, &limit);
        const int64_t end = nowNanoseconds();
        if (k >= plan.warmUp) {
            times.push_back(end - begin);
        }
    }
    return times;
}

}  // namespace bridgebench
