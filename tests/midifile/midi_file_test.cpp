// The Standard MIDI File reader on hand-made byte strings, well-formed and corrupt.
#include "tools/midifile/midi_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Always 14 bytes with a length field of 6, each number high byte first: a division of 480
// (0x01E0) becomes 0x01, 0xE0. The track count is written as given and not matched with the chunks
// that follow, so a case can promise two tracks and bring one.
Bytes header(uint16_t format, uint16_t tracks, uint16_t division) {
    return {'M',
            'T',
            'h',
            'd',
            0,
            0,
            0,
            6,
            static_cast<uint8_t>(format >> 8),
            static_cast<uint8_t>(format),
            static_cast<uint8_t>(tracks >> 8),
            static_cast<uint8_t>(tracks),
            static_cast<uint8_t>(division >> 8),
            static_cast<uint8_t>(division)};
}

// The type must have at least four characters, of which four are copied. The length is taken from
// the body, so it is right by construction; cases that need a false length spell out the chunk's
// bytes themselves.
Bytes chunk(const char* type, const Bytes& body) {
    Bytes out(type, type + 4);
    const uint32_t size = static_cast<uint32_t>(body.size());
    // High byte first: a body of 300 bytes (0x12C) gives 0, 0, 1, 0x2C.
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<uint8_t>(size >> shift));
    }
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// The left side is taken by value and appended to, so the operands stay as they were. A bare
// braced list cannot be an operand of +, hence the Bytes{...} around literals in the cases.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Delta time 0, then the end-of-track meta event with length 0. The reader counts it among the
// skipped metas, so a case with this ending and no other meta expects a meta count of 1.
const Bytes kEnd = {0x00, 0xFF, 0x2F, 0x00};

// Adds kEnd itself, so callers pass the events alone. The first of them lands at byte 22 of the
// file: 14 of header and 8 of chunk type and length.
Bytes format0(const Bytes& events) {
    return header(0, 1, 96) + chunk("MTrk", events + kEnd);
}

// Packs a message with the status in the lowest byte: word(0x90, 60, 64) is 0x403C90. Messages
// with one data byte leave data2 at 0, as the reader is expected to do.
uint32_t word(uint8_t status, uint8_t data1, uint8_t data2 = 0) {
    return status | (static_cast<uint32_t>(data1) << 8) | (static_cast<uint32_t>(data2) << 16);
}

// A file and all that reading it must yield. Tempo events are expected in tempos and not in meta,
// while each end of track does count in meta.
struct Good {
    const char* name;
    Bytes bytes;
    std::vector<midifile::MidiMessage> messages;
    std::vector<midifile::TempoChange> tempos;
    int32_t sysex;
    int32_t meta;
};

// Order counts as well as content, which is what lets the format 1 case check the merge. Comparing
// the sizes first keeps b[i] in range.
bool sameMessages(const std::vector<midifile::MidiMessage>& a,
                  const std::vector<midifile::MidiMessage>& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].tick != b[i].tick || a[i].track != b[i].track || a[i].word != b[i].word) {
            return false;
        }
    }
    return true;
}

// Text for a failed comparison, such as {96,0,0x003C80} for a note off at tick 96. The longest
// entry takes 36 characters, so 48 bytes hold it.
std::string show(const std::vector<midifile::MidiMessage>& messages) {
    std::string out;
    for (const midifile::MidiMessage& m : messages) {
        char text[48];
        std::snprintf(text, sizeof text, "{%u,%d,0x%06X} ", m.tick, m.track, m.word);
        out += text;
    }
    return out;
}

// Delta times in the cases carry seven bits a byte, with the top bit set on all but the last:
// 0x83, 0x60 is 3 * 128 + 96 = 480, and 0x81, 0x70 is 128 + 112 = 240. Tempos are three plain
// bytes, so 0x07, 0xA1, 0x20 is 500000.
TEST(MidiFileReader, ReadsWellFormedFiles) {
    const Good cases[] = {
        {"note on and off",
         format0({0x00, 0x90, 60, 64, 0x60, 0x80, 60, 0}),
         {{0, 0, word(0x90, 60, 64)}, {96, 0, word(0x80, 60, 0)}},
         {},
         0,
         1},
        {"running status carries the status on",
         format0({0x00, 0x91, 60, 100, 0x10, 62, 90, 0x10, 60, 0}),
         {{0, 0, word(0x91, 60, 100)}, {16, 0, word(0x91, 62, 90)}, {32, 0, word(0x91, 60, 0)}},
         {},
         0,
         1},
        {"one data byte for program change and channel pressure",
         format0({0x00, 0xC2, 5, 0x00, 0xD2, 0x40, 0x00, 0x41}),
         {{0, 0, word(0xC2, 5)}, {0, 0, word(0xD2, 0x40)}, {0, 0, word(0xD2, 0x41)}},
         {},
         0,
         1},
        {"four-byte delta time",
         format0({0xFF, 0xFF, 0xFF, 0x7F, 0xE0, 0x00, 0x40}),
         {{0x0FFFFFFF, 0, word(0xE0, 0x00, 0x40)}},
         {},
         0,
         1},
        {"tempo collected, sysex and other metas counted, running status kept across them",
         format0({0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0x90, 60,
                  64,   0x00, 0xF0, 0x03, 0x7E, 0x09, 0xF7, 0x00, 0xFF, 0x01,
                  0x02, 'h',  'i',  0x30, 60,   0,    0x00, 0xF7, 0x01, 0xF8}),
         {{0, 0, word(0x90, 60, 64)}, {48, 0, word(0x90, 60, 0)}},
         {{0, 500000}},
         2,
         2},
        {"format 1 merged by tick, ties in track order",
         header(1, 3, 480) +
             chunk("MTrk", Bytes{0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40} +
                               Bytes{0x83, 0x60, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20} + kEnd) +
             chunk("MTrk", Bytes{0x00, 0x90, 60, 64, 0x83, 0x60, 0x80, 60, 0} + kEnd) +
             chunk("MTrk", Bytes{0x00, 0x99, 36, 100, 0x81, 0x70, 0x89, 36, 0} + kEnd),
         {{0, 1, word(0x90, 60, 64)},
          {0, 2, word(0x99, 36, 100)},
          {240, 2, word(0x89, 36, 0)},
          {480, 1, word(0x80, 60, 0)}},
         {{0, 1000000}, {480, 500000}},
         0,
         3},
        {"unknown chunks passed over, bytes after end of track ignored",
         header(0, 1, 96) + chunk("XFoo", {1, 2, 3}) +
             chunk("MTrk", Bytes{0x00, 0x90, 1, 2} + kEnd + Bytes{0xFF, 0xFF}),
         {{0, 0, word(0x90, 1, 2)}},
         {},
         0,
         1},
        {"track without end of track ends with its chunk",
         header(0, 1, 96) + chunk("MTrk", {0x00, 0xB0, 7, 100}),
         {{0, 0, word(0xB0, 7, 100)}},
         {},
         0,
         0},
        {"longer header chunk",
         Bytes{'M', 'T', 'h', 'd', 0, 0, 0, 8, 0, 0, 0, 1, 0, 96, 9, 9} +
             chunk("MTrk", Bytes{0x00, 0xA0, 1, 2} + kEnd),
         {{0, 0, word(0xA0, 1, 2)}},
         {},
         0,
         1},
    };
    for (const Good& c : cases) {
        // All cases share the checks below, so the name tells which one failed.
        SCOPED_TRACE(c.name);
        midifile::MidiFile file;
        midifile::ParseError error;
        // A refused file ends the whole test here, later cases included, since there would be no
        // result to compare.
        ASSERT_TRUE(midifile::parseMidiFile(c.bytes.data(), c.bytes.size(), &file, &error))
            << "byte " << error.offset << ": " << error.message;
        EXPECT_TRUE(sameMessages(file.messages, c.messages))
            << "got " << show(file.messages) << "\nwant " << show(c.messages);
        // Must stop on a mismatch, because the loop below indexes both lists by the expected
        // count.
        ASSERT_EQ(file.tempos.size(), c.tempos.size());
        for (size_t i = 0; i < c.tempos.size(); ++i) {
            EXPECT_EQ(file.tempos[i].tick, c.tempos[i].tick);
            EXPECT_EQ(file.tempos[i].microsecondsPerQuarter, c.tempos[i].microsecondsPerQuarter);
        }
        EXPECT_EQ(file.sysexSkipped, c.sysex);
        EXPECT_EQ(file.metaSkipped, c.meta);
    }
}

TEST(MidiFileReader, ReadsTheHeader) {
    const Bytes bytes = header(1, 2, 480) + chunk("MTrk", kEnd) + chunk("MTrk", kEnd);
    midifile::MidiFile file;
    // The error argument may be null, at least when the file reads well.
    ASSERT_TRUE(midifile::parseMidiFile(bytes.data(), bytes.size(), &file, nullptr));
    EXPECT_EQ(file.format, 1);
    EXPECT_EQ(file.trackCount, 2);
    EXPECT_EQ(file.division, 480);
    EXPECT_TRUE(file.messages.empty());
}

// `count` events, each after the longest delta time there is.
Bytes longDeltas(int count) {
    Bytes events;
    for (int i = 0; i < count; ++i) {
        events = events + Bytes{0xFF, 0xFF, 0xFF, 0x7F};
        // Only the first event has a status byte; the rest use running status. So the first takes
        // 7 bytes and each later one 6: in format0 the 17th starts at 22 + 7 + 15 * 6 = 119, and
        // its delta time ends at 123.
        events = events + (i == 0 ? Bytes{0x90, 1, 1} : Bytes{1, 1});
    }
    return events;
}

// The offset counts from the start of the file, not of the chunk. Only a part of the message is
// matched, so the wording around it may change.
struct Bad {
    const char* name;
    Bytes bytes;
    size_t offset;
    const char* words;  // a part of the message
};

// Which byte is blamed depends on the error. A bad chunk length points at the length field (14 + 4
// = 18), a missing track at the end of the file (14 + 8 + 4 = 26), a zero tempo at the event's
// 0xFF (23), and a meta length that is too large at the byte after that length (26).
TEST(MidiFileReader, RefusesCorruptFilesAtTheOffendingByte) {
    // Header: 14 bytes; a track chunk's body begins at 22.
    const Bad cases[] = {
        {"empty", {}, 0, "no MThd"},
        {"not a MIDI file", {'R', 'I', 'F', 'F', 0, 0, 0, 4, 'W', 'A', 'V', 'E'}, 0, "no MThd"},
        {"header cut short", {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0}, 4, "past the end"},
        {"header length too small", {'M', 'T', 'h', 'd', 0, 0, 0, 2, 0, 0}, 4, "shorter than 6"},
        {"format 2", header(2, 1, 96) + chunk("MTrk", kEnd), 8, "format 2"},
        {"format 7", header(7, 1, 96) + chunk("MTrk", kEnd), 8, "unknown format"},
        {"format 0 with two tracks", header(0, 2, 96), 10, "exactly one track"},
        {"time-code division", header(0, 1, 0xE728) + chunk("MTrk", kEnd), 12, "SMPTE"},
        {"zero division", header(0, 1, 0) + chunk("MTrk", kEnd), 12, "division of 0"},
        {"missing track", header(1, 2, 96) + chunk("MTrk", kEnd), 26, "1 of 2 tracks"},
        {"chunk length past the end", header(0, 1, 96) + Bytes{'M', 'T', 'r', 'k', 0, 0, 1, 0, 0},
         18, "runs past the end"},
        {"huge chunk length", header(0, 1, 96) + Bytes{'M', 'T', 'r', 'k', 0xFF, 0xFF, 0xFF, 0xFF},
         18, "runs past the end"},
        {"running status with no status", format0({0x00, 60, 64}), 23, "running status"},
        {"delta time longer than 4 bytes", format0({0x81, 0x81, 0x81, 0x81, 0x00}), 22,
         "longer than 4 bytes"},
        {"delta time cut off", header(0, 1, 96) + chunk("MTrk", {0x00, 0x90, 1, 2, 0x81, 0x81}), 28,
         "cut off"},
        {"event missing after delta", header(0, 1, 96) + chunk("MTrk", {0x00}), 23, "cut off"},
        {"data bytes cut off", header(0, 1, 96) + chunk("MTrk", {0x00, 0x90, 60}), 25, "cut off"},
        {"data byte with top bit", format0({0x00, 0x90, 60, 0x90}), 25, "top bit"},
        {"meta length past the track", header(0, 1, 96) + chunk("MTrk", {0x00, 0xFF, 0x01, 0x09}),
         26, "runs past the end"},
        {"meta type cut off", header(0, 1, 96) + chunk("MTrk", {0x00, 0xFF}), 24, "cut off"},
        {"meta length never ends",
         header(0, 1, 96) + chunk("MTrk", {0x00, 0xFF, 0x01, 0x81, 0x81, 0x81, 0x81, 0x01}), 25,
         "longer than 4 bytes"},
        {"sysex length past the track", header(0, 1, 96) + chunk("MTrk", {0x00, 0xF0, 0x05, 1}), 25,
         "runs past the end"},
        {"sysex length cut off", header(0, 1, 96) + chunk("MTrk", {0x00, 0xF0, 0x85}), 25,
         "cut off"},
        {"system common status in a track", format0({0x00, 0xF2, 1, 2}), 23, "0xF2"},
        {"zero tempo", format0({0x00, 0xFF, 0x51, 0x03, 0, 0, 0}), 23, "tempo of 0"},
        // 16 of the longest delta times stay below 2^32; the 17th, ending at byte 123, does not.
        {"ticks past 32 bits", format0(longDeltas(17)), 123, "32 bits"},
    };
    for (const Bad& c : cases) {
        SCOPED_TRACE(c.name);
        // A copy of exactly the input's size, so that a read past the end shows under a memory
        // checker.
        std::vector<uint8_t> exact(c.bytes);
        exact.shrink_to_fit();
        midifile::MidiFile file;
        midifile::ParseError error;
        EXPECT_FALSE(midifile::parseMidiFile(exact.data(), exact.size(), &file, &error));
        EXPECT_EQ(error.offset, c.offset) << error.message;
        EXPECT_NE(error.message.find(c.words), std::string::npos) << error.message;
    }
}

// Each proper prefix must be refused: the header promises two tracks, so a cut leaves either a
// chunk running past the end or, at exactly 33 bytes, one whole track of the two.
TEST(MidiFileReader, EveryTruncationOfAGoodFileIsRefusedOrReadWithoutFault) {
    const Bytes whole = header(1, 2, 96) +
                        chunk("MTrk", Bytes{0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20} + kEnd) +
                        chunk("MTrk", Bytes{0x00, 0x90, 60, 64, 0x10, 62, 70, 0x00, 0xF0, 0x02,
                                            0x01, 0xF7, 0x20, 0x80, 60, 0} +
                                          kEnd);
    for (size_t size = 0; size < whole.size(); ++size) {
        std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
        cut.shrink_to_fit();
        midifile::MidiFile file;
        midifile::ParseError error;
        EXPECT_FALSE(midifile::parseMidiFile(cut.data(), cut.size(), &file, &error))
            << "size " << size;
        // Equal to size is allowed, since an error may point just past the last byte.
        EXPECT_LE(error.offset, size) << "size " << size;
    }
    // The uncut file must read, which shows that the refusals came from the cuts. Its three
    // messages are a note on, a second by running status, and a note off after the sysex.
    midifile::MidiFile file;
    ASSERT_TRUE(midifile::parseMidiFile(whole.data(), whole.size(), &file, nullptr));
    EXPECT_EQ(file.messages.size(), 3u);
}

TEST(MidiFileReader, ReadsFilesAndNamesTheOnesItCannot) {
    midifile::MidiFile file;
    midifile::ParseError error;
    EXPECT_FALSE(midifile::readMidiFile("/nonexistent/song.mid", &file, &error));
    EXPECT_EQ(error.offset, midifile::ParseError::kNoOffset);
    EXPECT_EQ(midifile::describeError("/nonexistent/song.mid", error),
              "/nonexistent/song.mid: cannot open: No such file or directory");
    // A directory instead of a missing file: it too must fail without a byte to blame.
    EXPECT_FALSE(midifile::readMidiFile("/", &file, &error));
    EXPECT_EQ(error.offset, midifile::ParseError::kNoOffset);

    const std::string path = testing::TempDir() + "midi_file_test.mid";
    const Bytes bytes = format0({0x00, 0x90, 60, 64});
    std::FILE* out = std::fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    // Closing flushes the buffered bytes, which the reader might otherwise not find in the file.
    std::fclose(out);
    ASSERT_TRUE(midifile::readMidiFile(path, &file, &error)) << error.message;
    ASSERT_EQ(file.messages.size(), 1u);
    EXPECT_EQ(file.messages[0].word, word(0x90, 60, 64));
    std::remove(path.c_str());

    // A hand-made error, with no file read: a real offset puts "byte 23: " between path and
    // message, while the kNoOffset error above has no such part.
    error = midifile::ParseError{23, "running status with no status byte before it"};
    EXPECT_EQ(midifile::describeError("x.mid", error),
              "x.mid: byte 23: running status with no status byte before it");
}

}  // namespace
