// A reader for Standard MIDI Files (formats 0 and 1) that never trusts its input.
#ifndef TOOLS_MIDIFILE_MIDI_FILE_H
#define TOOLS_MIDIFILE_MIDI_FILE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace midifile {

// One channel message. `word` is packed as the module interface carries MIDI: status in bits
// 0-7, first data byte in bits 8-15, second in bits 16-23 (0 for one-data-byte messages).
struct MidiMessage {
    uint32_t tick;
    int32_t track;
    uint32_t word;
};

struct TempoChange {
    uint32_t tick;
    uint32_t microsecondsPerQuarter;
};

struct MidiFile {
    int32_t format = 0;
    // The number of MTrk chunks read, which is the header's count.
    int32_t trackCount = 0;
    // Ticks per quarter note (1 to 32767); time-code divisions are refused.
    int32_t division = 0;
    // Each track in file order, then all tracks merged by tick; a stable merge, so messages at
    // the same tick keep file order within a track and track order between tracks.
    std::vector<MidiMessage> messages;
    // Sorted by tick, the same way.
    std::vector<TempoChange> tempos;
    // System-exclusive events (F0 and F7) passed over.
    int32_t sysexSkipped = 0;
    // Meta events other than tempo passed over, end-of-track included.
    int32_t metaSkipped = 0;
};

struct ParseError {
    // The offset of ParseError for a file that could not be read at all.
    static constexpr size_t kNoOffset = static_cast<size_t>(-1);

    // Byte offset in the file of the byte at which reading stopped.
    size_t offset = 0;
    std::string message;
};

// Parses `size` bytes at `data`. On failure returns false, fills `error` (when not null) and
// leaves `out` in an unspecified but valid state. Reads nothing outside [data, data + size).
bool parseMidiFile(const uint8_t* data, size_t size, MidiFile* out, ParseError* error);

// Reads the whole file at `path` and parses it. A file that cannot be opened or read gives an
// error with offset kNoOffset. Files larger than kMaxFileSize are refused unread.
constexpr size_t kMaxFileSize = 64u * 1024u * 1024u;
bool readMidiFile(const std::string& path, MidiFile* out, ParseError* error);

// "PATH: byte N: MESSAGE", or "PATH: MESSAGE" for an error with no offset.
std::string describeError(const std::string& path, const ParseError& error);

}  // namespace midifile

#endif
