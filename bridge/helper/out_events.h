// What the module sends on its MIDI outputs during a piece, into the piece's out[] as the plug-in
// will write it to its atom sequences: at the frame of its clock within the piece, clamped to the
// piece, and never before the port's previous message. Real-time: nothing here allocates.
#ifndef BRIDGE_HELPER_OUT_EVENTS_H
#define BRIDGE_HELPER_OUT_EVENTS_H

#include <cstdint>

#include "bridge/shared/bridge_memory.h"
#include "tools/modhost/live_patch/live_patch.h"

namespace bridge {

class OutEvents : public modhost::live::MidiOutSink {
  public:
    // `outputs`: the module's MIDI outputs, at most kMaxMidiOutputs.
    OutEvents(BridgePeriod* period, uint32_t outputs)
        : period_(period), outputs_(outputs < kMaxMidiOutputs ? outputs : kMaxMidiOutputs) {}

    // Before the piece's first event: an empty out[], every port from frame 0.
    void beginPiece(int32_t pieceStart, uint32_t frames);
    void midiOut(int32_t output, int32_t clock, uint32_t message) override;

  private:
    BridgePeriod* period_;
    uint32_t outputs_;
    int32_t pieceStart_ = 0;
    uint32_t frames_ = 1;
    uint32_t nextFrame_[kMaxMidiOutputs] = {};
};

// The bytes of a MIDI message whose status byte is `status`; 0 for a data byte.
uint32_t messageLength(uint32_t status);

}  // namespace bridge

#endif
