// From a MIDI file's ticks to the host's sample clock, through the file's tempo map.
#ifndef TOOLS_MODHOST_PLAY_SAMPLE_TIMELINE_H
#define TOOLS_MODHOST_PLAY_SAMPLE_TIMELINE_H

#include <cstdint>
#include <vector>

#include "tools/midifile/midi_file.h"

namespace modhost {

class SampleTimeline {
  public:
    // Tempo 500000 microseconds per quarter (120 beats a minute) until the file's first change.
    SampleTimeline(const midifile::MidiFile& file, double sampleRate);

    // Seconds from the file's start to `tick`.
    double secondsAt(uint32_t tick) const;
    // The sample at which `tick` falls, rounded to the nearest sample.
    int64_t sampleAt(uint32_t tick) const;

  private:
    struct Segment {
        uint32_t tick;
        double seconds;  // at `tick`
        double secondsPerTick;
    };
    std::vector<Segment> segments_;
    double sampleRate_;
};

}  // namespace modhost

#endif
