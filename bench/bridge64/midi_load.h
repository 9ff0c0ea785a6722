// The MIDI load of every timed piece: `perPeriod` note messages spread over the piece, on and off
// in turn, as bench/live's source client plays them into modhost live.
#ifndef BENCH_BRIDGE64_MIDI_LOAD_H
#define BENCH_BRIDGE64_MIDI_LOAD_H

#include <cstdint>

namespace bridgebench {

struct Note {
    uint32_t frame;
    uint8_t bytes[3];
};

class MidiLoad {
  public:
    explicit MidiLoad(int perPeriod) : perPeriod_(perPeriod) {}
    int perPeriod() const { return perPeriod_; }
    // The next piece's notes into notes[0..perPeriod).
    void next(uint32_t frames, Note* notes);

  private:
    int perPeriod_;
    uint32_t sent_ = 0;
};

}  // namespace bridgebench

#endif
