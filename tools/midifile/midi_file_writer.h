// A writer of Standard MIDI Files (format 1) for channel messages, the counterpart of the reader.
#ifndef TOOLS_MIDIFILE_MIDI_FILE_WRITER_H
#define TOOLS_MIDIFILE_MIDI_FILE_WRITER_H

#include <cstdint>
#include <string>
#include <vector>

namespace midifile {

// A channel message at a tick, its word packed as the reader's MidiMessage packs it.
struct TrackMessage {
    uint32_t tick;
    uint32_t word;
};

struct TrackToWrite {
    // Written as the track's name when not empty.
    std::string name;
    // In the order they are played; ticks never decrease.
    std::vector<TrackMessage> messages;
};

// True for a word a file can hold as a channel message: a status byte 0x80 to 0xEF and data
// bytes of 7 bits (only the ones the status has are looked at).
bool isChannelMessage(uint32_t word);

// The bytes of a format 1 file, `division` ticks per quarter (1 to 32767), a tempo of
// `microsecondsPerQuarter` at tick 0 of the first track, and each message without running
// status. A gap between two messages past the largest delta time (0x0FFFFFFF ticks) is bridged
// with empty marker events. Words that are no channel messages are left out.
std::string encodeMidiFile(const std::vector<TrackToWrite>& tracks, int32_t division,
                           uint32_t microsecondsPerQuarter);

}  // namespace midifile

#endif
