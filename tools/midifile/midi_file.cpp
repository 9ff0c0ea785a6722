// Standard MIDI File reader: every read is bounds-checked against the chunk it belongs to.
#include "tools/midifile/midi_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace midifile {

namespace {

// Parses one buffer that it does not own and that must outlive it. parse() checks the header and
// walks the chunks, handing the byte range of each track to parseTrack(). Positions count from the
// start of the file throughout, so an error's offset points at the byte in question.
class Reader {
  public:
    Reader(const uint8_t* data, size_t size, ParseError* error)
        : data_(data), size_(size), error_(error) {}

    // Returns false in each case, so a caller can report and leave in one statement; with a null
    // error the text is dropped.
    bool fail(size_t offset, std::string message) {
        if (error_ != nullptr) {
            error_->offset = offset;
            error_->message = std::move(message);
        }
        return false;
    }

    // The result is cleared first, so a failed parse loses what `out` held before and may leave
    // the tracks read so far, unsorted.
    bool parse(MidiFile* out) {
        *out = MidiFile();
        // The size is tested first, which keeps the comparison and the length read at byte 4
        // inside the buffer.
        if (size_ < 8 || std::memcmp(data_, "MThd", 4) != 0) {
            return fail(0, "not a Standard MIDI File (no MThd header chunk)");
        }
        const uint32_t headerLength = be32(4);
        if (headerLength < 6) {
            return fail(
                4, "header chunk length " + std::to_string(headerLength) + " is shorter than 6");
        }
        // Subtracting from the size, known to be at least 8, avoids an overflow that adding to the
        // length could cause. A 14-byte file leaves exactly 6, the smallest header accepted.
        if (headerLength > size_ - 8) {
            return fail(4, "header chunk length " + std::to_string(headerLength) +
                               " runs past the end of the file");
        }
        const uint32_t format = be16(8);
        const uint32_t tracks = be16(10);
        const uint32_t division = be16(12);
        if (format == 2) {
            return fail(8, "format 2 (independent sequences) is not supported");
        }
        if (format > 2) {
            return fail(8, "unknown format " + std::to_string(format));
        }
        if (format == 0 && tracks != 1) {
            return fail(
                10, "format 0 needs exactly one track, the header says " + std::to_string(tracks));
        }
        if ((division & 0x8000u) != 0) {
            return fail(12, "time-code (SMPTE) division is not supported");
        }
        if (division == 0) {
            return fail(12, "division of 0 ticks per quarter note");
        }
        out->format = static_cast<int32_t>(format);
        out->division = static_cast<int32_t>(division);

        // Uses the stated length, so extra bytes in a longer header are passed over.
        size_t position = 8 + static_cast<size_t>(headerLength);
        uint32_t tracksRead = 0;
        while (tracksRead < tracks) {
            // position never passes size_, as each chunk's length is checked before it is added,
            // so this subtraction cannot wrap.
            if (size_ - position < 8) {
                return fail(position, "file ends after " + std::to_string(tracksRead) + " of " +
                                          std::to_string(tracks) + " tracks");
            }
            const uint32_t length = be32(position + 4);
            if (length > size_ - position - 8) {
                return fail(position + 4, "chunk length " + std::to_string(length) +
                                              " runs past the end of the file (" +
                                              std::to_string(size_ - position - 8) +
                                              " bytes left)");
            }
            const size_t begin = position + 8;
            const size_t end = begin + length;
            // Chunks of other types may be interleaved; they are passed over.
            if (std::memcmp(data_ + position, "MTrk", 4) == 0) {
                // Tracks are numbered by the MTrk chunks read so far, so chunks of other types
                // leave no gaps.
                if (!parseTrack(begin, end, static_cast<int32_t>(tracksRead), out)) {
                    return false;
                }
                ++tracksRead;
            }
            // Moves to the chunk's stated end even when parseTrack() stopped earlier at an
            // end-of-track event.
            position = end;
        }
        out->trackCount = static_cast<int32_t>(tracksRead);
        // Messages were appended track by track, and a stable sort keeps that order within a tick.
        // If track 0 has one at 96 and track 1 has them at 0 and 96, the result is track 1 at 0,
        // track 0 at 96, track 1 at 96.
        std::stable_sort(
            out->messages.begin(), out->messages.end(),
            [](const MidiMessage& a, const MidiMessage& b) { return a.tick < b.tick; });
        std::stable_sort(
            out->tempos.begin(), out->tempos.end(),
            [](const TempoChange& a, const TempoChange& b) { return a.tick < b.tick; });
        return true;
    }

  private:
    // Big-endian, as the format stores its numbers: bytes 01 E0 give 480. The caller must have
    // checked that both bytes exist.
    uint32_t be16(size_t at) const {
        return (static_cast<uint32_t>(data_[at]) << 8) | data_[at + 1];
    }
    uint32_t be32(size_t at) const { return (be16(at) << 16) | be16(at + 2); }

    // A variable-length number of at most four bytes, ending before `end`.
    bool readNumber(size_t* position, size_t end, uint32_t* value, const char* what) {
        // Kept so that an overlong number is reported at its first byte.
        const size_t start = *position;
        uint32_t result = 0;
        for (int i = 0; i < 4; ++i) {
            if (*position >= end) {
                return fail(*position, std::string(what) + " cut off by the end of the track");
            }
            const uint8_t byte = data_[(*position)++];
            // Each byte adds seven bits, and a set top bit means another follows: 81 48 gives 1 *
            // 128 + 72 = 200. Four bytes make 28 bits, so the result cannot overflow.
            result = (result << 7) | (byte & 0x7Fu);
            if ((byte & 0x80u) == 0) {
                *value = result;
                return true;
            }
        }
        return fail(start, std::string(what) + " is longer than 4 bytes");
    }

    // A variable-length count of the bytes that follow it, all of them before `end`.
    bool readLength(size_t* position, size_t end, uint32_t* length, const char* what) {
        if (!readNumber(position, end, length, what)) {
            return false;
        }
        // readNumber() leaves the position at or before `end`, so the difference cannot wrap. A
        // length that reaches exactly to `end` is accepted.
        if (*length > end - *position) {
            return fail(*position, std::string(what) + " " + std::to_string(*length) +
                                       " runs past the end of the track");
        }
        return true;
    }

    bool parseTrack(size_t position, size_t end, int32_t track, MidiFile* out) {
        // 64 bits wide, so that adding a 28-bit delta to a tick within 32 bits cannot wrap before
        // the check below.
        uint64_t tick = 0;
        uint8_t runningStatus = 0;
        while (position < end) {
            uint32_t delta = 0;
            if (!readNumber(&position, end, &delta, "delta time")) {
                return false;
            }
            tick += delta;
            if (tick > UINT32_MAX) {
                return fail(position, "tick count exceeds 32 bits");
            }
            if (position >= end) {
                return fail(position, "event cut off by the end of the track");
            }
            const size_t eventStart = position;
            uint8_t status = data_[position];
            // Without a status byte the position stays put, since this byte is already the first
            // data byte. After 90 3C 40, the bytes 10 3E 40 are a delta of 16 and another 0x90
            // message.
            if (status >= 0x80) {
                ++position;
            } else if (runningStatus == 0) {
                return fail(position, "running status with no status byte before it");
            } else {
                status = runningStatus;
            }
            const uint32_t at = static_cast<uint32_t>(tick);
            if (status == 0xFF) {
                if (position >= end) {
                    return fail(position, "meta event cut off by the end of the track");
                }
                const uint8_t type = data_[position++];
                uint32_t length = 0;
                if (!readLength(&position, end, &length, "meta event length")) {
                    return false;
                }
                // The three bytes are big-endian microseconds per quarter note: 07 A1 20 is
                // 500000, or 120 beats per minute. A tempo event of another length is counted as
                // skipped, as is the end-of-track event.
                if (type == 0x51 && length == 3) {
                    const uint32_t tempo = (static_cast<uint32_t>(data_[position]) << 16) |
                                           (static_cast<uint32_t>(data_[position + 1]) << 8) |
                                           data_[position + 2];
                    if (tempo == 0) {
                        return fail(eventStart, "tempo of 0 microseconds per quarter note");
                    }
                    out->tempos.push_back(TempoChange{at, tempo});
                } else {
                    ++out->metaSkipped;
                }
                position += length;
                if (type == 0x2F) {
                    // End of track: whatever follows in the chunk is not part of it.
                    return true;
                }
                continue;
            }
            // In a file both kinds carry a length, so their content can be skipped without being
            // read.
            if (status == 0xF0 || status == 0xF7) {
                uint32_t length = 0;
                if (!readLength(&position, end, &length, "system-exclusive length")) {
                    return false;
                }
                position += length;
                ++out->sysexSkipped;
                continue;
            }
            // Channel messages end at 0xEF, and 0xF0, 0xF7 and 0xFF were handled above, so the
            // other system bytes end up here.
            if (status >= 0xF0) {
                char text[64];
                std::snprintf(text, sizeof text, "status byte 0x%02X is not allowed in a track",
                              status);
                return fail(eventStart, text);
            }
            // Set by channel messages alone; meta and system-exclusive events leave it as it was,
            // and each track starts with none.
            runningStatus = status;
            // The mask ignores the channel and the lowest bit of the message type, so 0xC0 to 0xDF
            // (program change and channel pressure) take one data byte and the rest two.
            const int dataBytes = (status & 0xE0) == 0xC0 ? 1 : 2;
            uint32_t word = status;
            for (int i = 0; i < dataBytes; ++i) {
                if (position >= end) {
                    return fail(position, "message cut off by the end of the track");
                }
                const uint8_t byte = data_[position];
                if (byte >= 0x80) {
                    char text[64];
                    std::snprintf(text, sizeof text, "data byte 0x%02X has its top bit set", byte);
                    return fail(position, text);
                }
                // Packs the status in the lowest byte with the data above it: 90 3C 40 becomes
                // 0x403C90. A message with one data byte leaves the third byte zero.
                word |= static_cast<uint32_t>(byte) << (8 * (i + 1));
                ++position;
            }
            out->messages.push_back(MidiMessage{at, track, word});
        }
        // A track without end-of-track meta event ends with its chunk.
        return true;
    }

    const uint8_t* data_;
    size_t size_;
    ParseError* error_;
};

}  // namespace

bool parseMidiFile(const uint8_t* data, size_t size, MidiFile* out, ParseError* error) {
    // Null data counts as empty, so the header check refuses it before anything is read.
    if (data == nullptr) {
        size = 0;
    }
    MidiFile scratch;
    Reader reader(data, size, error);
    // With a null `out` the file is still parsed in full, which serves to check it.
    return reader.parse(out != nullptr ? out : &scratch);
}

bool readMidiFile(const std::string& path, MidiFile* out, ParseError* error) {
    // For failures before parsing: no byte position applies, and `out` is left untouched.
    auto failRead = [&](const std::string& message) {
        if (error != nullptr) {
            error->offset = ParseError::kNoOffset;
            error->message = message;
        }
        return false;
    };
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return failRead(std::string("cannot open: ") + std::strerror(errno));
    }
    std::vector<uint8_t> bytes;
    uint8_t buffer[65536];
    bool tooLarge = false;
    for (;;) {
        const size_t got = std::fread(buffer, 1, sizeof buffer, file);
        bytes.insert(bytes.end(), buffer, buffer + got);
        // Checked after each block, so memory holds at most one block beyond the limit; a file of
        // exactly the limit is accepted.
        if (bytes.size() > kMaxFileSize) {
            tooLarge = true;
            break;
        }
        // A short read means the end of the file or an error, which ferror() tells apart below.
        if (got < sizeof buffer) {
            break;
        }
    }
    const bool readError = std::ferror(file) != 0;
    // Saved before fclose(), which may change errno.
    const int readErrno = errno;
    std::fclose(file);
    if (readError) {
        return failRead(std::string("cannot read: ") + std::strerror(readErrno));
    }
    if (tooLarge) {
        return failRead("larger than " + std::to_string(kMaxFileSize / (1024 * 1024)) +
                        " MiB, not read");
    }
    return parseMidiFile(bytes.data(), bytes.size(), out, error);
}

std::string describeError(const std::string& path, const ParseError& error) {
    // Without a position the byte part is left out; with one the line reads like "a.mid: byte 12:
    // division of 0 ticks per quarter note".
    if (error.offset == ParseError::kNoOffset) {
        return path + ": " + error.message;
    }
    return path + ": byte " + std::to_string(error.offset) + ": " + error.message;
}

}  // namespace midifile
