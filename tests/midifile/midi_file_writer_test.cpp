// The writer read back by the reader: the same channel messages at the same ticks, track by
// track, whatever the gaps between them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/midifile/midi_file.h"
#include "tools/midifile/midi_file_writer.h"

namespace {

using midifile::TrackMessage;
using midifile::TrackToWrite;

midifile::MidiFile readBack(const std::string& bytes) {
    midifile::MidiFile file;
    midifile::ParseError error;
    EXPECT_TRUE(midifile::parseMidiFile(reinterpret_cast<const uint8_t*>(bytes.data()),
                                        bytes.size(), &file, &error))
        << error.message;
    return file;
}

TEST(MidiFileWriter, TracksReadBackAsWrittenWithTheirTempo) {
    const std::vector<TrackToWrite> tracks = {
        {"MIDI Out", {{0, 0x00403C90}, {0, 0x000BC0}, {441, 0x00003C90}, {100000, 0x2000E0}}},
        {"Second", {{7, 0x7F07B1}, {7, 0x0011D1}}},
        {"", {}},
    };
    const midifile::MidiFile file = readBack(midifile::encodeMidiFile(tracks, 441, 10000));
    EXPECT_EQ(file.format, 1);
    EXPECT_EQ(file.trackCount, 3);
    EXPECT_EQ(file.division, 441);
    ASSERT_EQ(file.tempos.size(), 1u);
    EXPECT_EQ(file.tempos[0].tick, 0u);
    EXPECT_EQ(file.tempos[0].microsecondsPerQuarter, 10000u);
    std::vector<std::vector<TrackMessage>> read(tracks.size());
    for (const midifile::MidiMessage& message : file.messages) {
        read[static_cast<size_t>(message.track)].push_back({message.tick, message.word});
    }
    for (size_t t = 0; t < tracks.size(); ++t) {
        ASSERT_EQ(read[t].size(), tracks[t].messages.size()) << t;
        for (size_t m = 0; m < read[t].size(); ++m) {
            EXPECT_EQ(read[t][m].tick, tracks[t].messages[m].tick);
            EXPECT_EQ(read[t][m].word, tracks[t].messages[m].word);
        }
    }
}

TEST(MidiFileWriter, WhatNoChannelMessageCanHoldIsLeftOutAndLongGapsAreBridged) {
    struct Case {
        uint32_t word;
        bool channelMessage;
    };
    const Case cases[] = {
        {0x00403C90, true},  {0x000BC0, true},    {0x7F0BC0, true},  // one data byte: top not read
        {0x00F8, false},     {0x0000F0, false},   {0x00FF, false},   // system messages
        {0x3C, false},                                               // no status byte
        {0x00C03C90, false}, {0x00408C90, false},                    // a data byte past 0x7F
    };
    TrackToWrite track{"", {}};
    uint32_t tick = 0;
    std::vector<TrackMessage> kept;
    for (const Case& c : cases) {
        EXPECT_EQ(midifile::isChannelMessage(c.word), c.channelMessage) << std::hex << c.word;
        track.messages.push_back({tick, c.word});
        if (c.channelMessage) {
            kept.push_back({tick, c.word});
        }
        // Gaps past the largest delta time (0x0FFFFFFF), and past two of them.
        tick += 0x0FFFFFFFu + 5u;
    }
    const midifile::MidiFile file = readBack(midifile::encodeMidiFile({track}, 96, 500000));
    ASSERT_EQ(file.messages.size(), kept.size());
    for (size_t m = 0; m < kept.size(); ++m) {
        EXPECT_EQ(file.messages[m].tick, kept[m].tick);
        // A message with one data byte carries nothing in the third byte.
        const bool oneDataByte = (kept[m].word & 0xE0) == 0xC0;
        EXPECT_EQ(file.messages[m].word, oneDataByte ? kept[m].word & 0xFFFFu : kept[m].word);
    }
}

}  // namespace
