// Sink: what watches one module of a running patch. The engine hands it every event the module
// received, with what the module did during it, and every block after the module's process
// call. A sink that serves a real-time front end must neither allocate nor block in these calls.
#ifndef TOOLS_MODHOST_ENGINE_SINK_H
#define TOOLS_MODHOST_ENGINE_SINK_H

#include <cstddef>
#include <cstdint>

#include "tools/modhost/engine/midi_traffic.h"

namespace modhost {

// A sample-buffer output's block as the module left it; null data when the host keeps none.
struct OutputBlock {
    const float* data;
    int32_t samples;
};

// The value a block held at the sample `clock` falls on, the block starting at `blockStart`;
// a clock outside the block reads the nearest sample. Null when the host keeps no block.
inline const float* blockValueAt(const OutputBlock& block, int32_t blockStart, int32_t clock) {
    if (block.data == nullptr || block.samples <= 0) {
        return nullptr;
    }
    const int64_t offset = int64_t{clock} - blockStart;
    const int64_t last = block.samples - 1;
    return block.data + (offset < 0 ? 0 : (offset > last ? last : offset));
}

// The watched module's outputs, in pin order, and its MIDI outputs' pin numbers.
struct WatchedOutputs {
    const OutputBlock* blocks;
    size_t count;
};

struct EventOutcome {
    // For a timed setting or a status: its clock, word 0 and input -1.
    MidiEvent event;
    // The parameter a timed setting stored, and its value; -1 for a MIDI message.
    int32_t parameterPin;
    int16_t parameterValue;
    // For a status the module before announced on an output that feeds one of this module's
    // sample inputs: that input's pin and the status it was handed; -1 otherwise.
    int32_t inputPin;
    int32_t inputStatus;
    // The sample clock at the start of the block the event falls in.
    int32_t blockStart;
    // True when the module announced a status of its pins (a new output value) during the event.
    bool statusAnnounced;
    // The messages the module sent during the event, in the order it sent them.
    const SentMidi* sent;
    size_t sentCount;
    WatchedOutputs outputs;
};

struct BlockOutcome {
    int32_t blockStart;
    int32_t samples;
    // The messages the module sent during its process call.
    const SentMidi* sent;
    size_t sentCount;
    // The block as played: each sample as the module's output stood at that clock (what it wrote
    // at an event shows from the clock it announced Updating at).
    WatchedOutputs outputs;
};

class Sink {
  public:
    virtual ~Sink() = default;
    virtual void onEvent(const EventOutcome& outcome) { (void)outcome; }
    virtual void onBlock(const BlockOutcome& outcome) { (void)outcome; }
};

}  // namespace modhost

#endif
