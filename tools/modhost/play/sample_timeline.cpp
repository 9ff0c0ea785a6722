/*
 * Converts MIDI ticks to seconds and sample numbers. The constructor folds the tempo changes into
 * segments, each with its start tick, start time and seconds per tick; secondsAt finds the segment
 * that covers a tick and extends it linearly, and sampleAt scales and rounds that time.
 */
#include "tools/modhost/play/sample_timeline.h"

#include <algorithm>
#include <cmath>

namespace modhost {

SampleTimeline::SampleTimeline(const midifile::MidiFile& file, double sampleRate)
    : sampleRate_(sampleRate) {
    const double division = file.division > 0 ? file.division : 1;
    // At 480 ticks per quarter this first segment has 0.5 / 480 seconds per tick, so tick 960
    // falls at 1 second, sample 44100 at 44100 Hz.
    segments_.push_back({0, 0.0, 500000.0 / 1e6 / division});
    for (const midifile::TempoChange& tempo : file.tempos) {
        const Segment& last = segments_.back();
        // Tempo changes must come in tick order: the unsigned difference would wrap otherwise, and
        // the search in secondsAt needs sorted segments.
        const double seconds = last.seconds + (tempo.tick - last.tick) * last.secondsPerTick;
        const double perTick = tempo.microsecondsPerQuarter / 1e6 / division;
        if (tempo.tick == last.tick) {
            // Several changes at one tick: the last one holds.
            segments_.back().secondsPerTick = perTick;
        } else {
            segments_.push_back({tempo.tick, seconds, perTick});
        }
    }
}

double SampleTimeline::secondsAt(uint32_t tick) const {
    // Finds the first segment that starts after the tick; the one before it applies. The first
    // segment starts at tick 0, so the result is never begin() and stepping back is valid.
    auto after = std::upper_bound(segments_.begin(), segments_.end(), tick,
                                  [](uint32_t t, const Segment& s) { return t < s.tick; });
    const Segment& segment = *(after - 1);
    return segment.seconds + (tick - segment.tick) * segment.secondsPerTick;
}

int64_t SampleTimeline::sampleAt(uint32_t tick) const {
    return static_cast<int64_t>(std::llround(secondsAt(tick) * sampleRate_));
}

}  // namespace modhost
