// MidiFileSink: the messages the watched module sent on its MIDI outputs, as a Standard MIDI
// File with one track per output, each message at its clock turned into ticks.
#ifndef TOOLS_MODHOST_OUTPUTS_MIDI_FILE_SINK_H
#define TOOLS_MODHOST_OUTPUTS_MIDI_FILE_SINK_H

#include <cstdint>
#include <string>
#include <vector>

#include "tools/midifile/midi_file_writer.h"
#include "tools/modhost/engine/patch.h"
#include "tools/modhost/engine/sink.h"
#include "tools/modhost/outputs/output_file.h"

namespace modhost {

// How sample clocks become ticks. Where the rate is a whole number R whose
// R / gcd(R, 1000000) fits a division (at most 32767), one tick is one sample exactly:
// that many ticks per quarter at 1000000 / gcd(R, 1000000) microseconds per quarter (44100 Hz:
// 441 ticks at 10000). Any other rate gets 32767 ticks per quarter at
// floor(32767000000 / R) microseconds (at most 16777215), so that a tick is at most a sample long,
// and each clock goes to the nearest tick, halves up.
struct TickGrid {
    int32_t division = 1;
    uint32_t microsecondsPerQuarter = 1000000;
    bool exact = true;
    double ticksPerSample = 1.0;

    static TickGrid forRate(double rate);
    // A negative clock goes to tick 0.
    uint32_t tickOf(int32_t clock) const;
};

class MidiFileSink : public Sink {
  public:
    // Opens the file (see OutputFile); false with a one-line `error`. The tracks stay in memory
    // and are written whole by finish().
    bool open(const std::string& path, const PatchModule& module, double rate, std::string* error);
    void onEvent(const EventOutcome& outcome) override;
    void onBlock(const BlockOutcome& outcome) override;
    // Writes the tracks and completes the file.
    bool finish(std::string* error);
    // Messages a MIDI file cannot hold as channel messages (system messages, bytes past 0x7F),
    // left out.
    uint64_t leftOut() const { return leftOut_; }

  private:
    void add(const SentMidi* sent, size_t count);

    OutputFile file_;
    TickGrid grid_;
    std::vector<midifile::TrackToWrite> tracks_;
    uint64_t leftOut_ = 0;
};

}  // namespace modhost

#endif
