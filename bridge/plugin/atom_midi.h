// MIDI between the host's atom sequences and the pieces of the shared memory. Reading takes
// frame-stamped MIDI events of 1 to 3 bytes with a status byte whose header and body lie whole
// within the sequence, from every input port merged in frame order (equal frames in port
// order); writing appends to an output sequence within the capacity the host gave it, and says
// what does not fit. Nothing here allocates.
#ifndef BRIDGE_PLUGIN_ATOM_MIDI_H
#define BRIDGE_PLUGIN_ATOM_MIDI_H

#include <lv2/atom/atom.h>
#include <lv2/urid/urid.h>

#include <cstdint>

#include "bridge/shared/bridge_memory.h"

namespace bridge::plugin {

struct AtomTypes {
    LV2_URID midiEvent = 0;
    LV2_URID sequence = 0;
    LV2_URID beatTime = 0;
};

AtomTypes mapAtomTypes(const LV2_URID_Map* map);

// The run's input ports, read piece by piece.
class MidiInputs {
  public:
    // At the start of run(frames): each port's sequence (null: none connected). A run of 0
    // frames puts every event at frame 0.
    void start(const AtomTypes& types, const LV2_Atom_Sequence* const* ports, uint32_t count,
               uint32_t frames);
    // The events of frames [begin, end) into `out` (frames from `begin`, ports by ordinal), at
    // most `room`; the rest of the range is passed over and counted in `*dropped`. Ranges come
    // in order.
    uint32_t take(uint32_t begin, uint32_t end, BridgeEvent* out, uint32_t room, uint32_t* dropped);

  private:
    struct Cursor {
        const LV2_Atom_Sequence* sequence = nullptr;
        const LV2_Atom_Event* next = nullptr;  // the next MIDI event, or null at the end
        uint32_t frame = 0;                    // its frame within the run
    };
    void advance(Cursor* cursor);
    void settle(Cursor* cursor);

    AtomTypes types_;
    Cursor cursors_[kMaxMidiInputs];
    uint32_t count_ = 0;
    uint32_t frames_ = 0;
};

// One output port's sequence during a run, and the channels it has carried messages on.
class MidiOutput {
  public:
    // At the start of run(): the capacity is what the host put in the atom's size.
    void start(const AtomTypes& types, LV2_Atom_Sequence* port);
    // False (and nothing written) when the event does not fit or no port is connected.
    bool append(uint32_t frame, const uint8_t* bytes, uint32_t size);
    // All notes off and sustain off at `frame` on each channel a message went out on since the
    // last call; the messages that did not fit.
    uint32_t appendResets(uint32_t frame);
    // Forgets the channels (a new module has sent nothing yet).
    void forgetChannels() { channels_ = 0; }

  private:
    AtomTypes types_;
    LV2_Atom_Sequence* sequence_ = nullptr;
    uint32_t capacity_ = 0;  // the bytes after the atom's header
    uint32_t channels_ = 0;  // bit c: a channel message on channel c + 1 went out
};

}  // namespace bridge::plugin

#endif
