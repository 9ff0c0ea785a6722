/*
 * Fills one piece's notes, spaced evenly by integer division; the running count carries the on/off
 * turn and the key over from piece to piece.
 */
#include "bench/bridge64/midi_load.h"

namespace bridgebench {

void MidiLoad::next(uint32_t frames, Note* notes) {
    for (int m = 0; m < perPeriod_; ++m) {
        Note& note = notes[m];
        note.frame = static_cast<uint32_t>(m) * frames / static_cast<uint32_t>(perPeriod_);
        note.bytes[0] = static_cast<uint8_t>((sent_ & 1) != 0 ? 0x80 : 0x90);
        // An on and its off share a key: counts 0 and 1 give 36, 94 and 95 give 83, 96 wraps to
        // 36.
        note.bytes[1] = static_cast<uint8_t>(36 + (sent_ / 2) % 48);
        note.bytes[2] = 100;
        ++sent_;
    }
}

}  // namespace bridgebench
