// The engine on its own: a patch of the built modules run block by block, watched by a sink that
// keeps what it is handed.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "host/library_paths.h"
#include "tools/modhost/engine/engine.h"

namespace {

using modhost::BlockOutcome;
using modhost::Engine;
using modhost::EngineSettings;
using modhost::EventOutcome;
using modhost::MidiEvent;
using modhost::ModuleSpec;
using modhost::Patch;

// The status byte is the lowest, then the two data bytes: 0x90, 0x3C = 60, 0x40 = 64.
constexpr uint32_t kNoteOn = 0x00403C90;   // channel 1, key 60, velocity 64
// The status byte is still 0x90, so the decoder's status reads the same as for kNoteOn.
constexpr uint32_t kNoteOff = 0x00003C90;  // the same key, velocity 0
constexpr uint32_t kControl = 0x00640BB0;  // channel 1, controller 11, value 100

// One event as the sink saw it, copied out so that a test can check it after the block has run.
struct SeenEvent {
    MidiEvent event;
    int32_t blockStart;
    bool statusAnnounced;
    std::vector<modhost::SentMidi> sent;
    // The decoder's "Status" output (its second) at the event's sample, when there is one.
    float status;
};

class KeepingSink : public modhost::Sink {
  public:
    void onEvent(const EventOutcome& outcome) override {
        // Index 1 is read only when there are at least two outputs; a watched module with fewer
        // gets the -1 below, which no scaled status byte can equal.
        const float* status = outcome.outputs.count > 1
                                  ? modhost::sampleAt(outcome.outputs.blocks[1], outcome.blockStart,
                                                      outcome.event.clock)
                                  : nullptr;
        events.push_back({outcome.event,
                          outcome.blockStart,
                          outcome.statusAnnounced,
                          {outcome.sent, outcome.sent + outcome.sentCount},
                          status != nullptr ? *status : -1.0f});
    }
    void onBlock(const BlockOutcome& outcome) override {
        blockStarts.push_back(outcome.blockStart);
    }

    std::vector<SeenEvent> events;
    std::vector<int32_t> blockStarts;
};

// The selector with Select 2 (its input 1) into the decoder.
std::unique_ptr<Patch> selectorIntoDecoder(int32_t inputs) {
    std::string error;
    auto patch =
        Patch::create({{host::selectorLibrary(), {{"Select", "2"}}}, {host::decoderLibrary(), {}}},
                      inputs, &error);
    // This records a failure but does not stop the test, so a null patch is still returned and
    // each caller asserts on it before use.
    EXPECT_NE(patch, nullptr) << error;
    return patch;
}

// `watched` counts modules from 0: in the selector and decoder patch, 0 is the selector and 1 the
// decoder. `room` is how many messages one block takes.
EngineSettings settingsWatching(size_t watched, size_t room = 64) {
    EngineSettings settings;
    settings.blockSize = 64;
    settings.messagesPerBlock = room;
    settings.watched = watched;
    return settings;
}

// Only input 1 passes the selector, so of the four messages fed, the control at clock 20 on input
// 0 never reaches the decoder and three events remain.
TEST(Engine, AChainedModuleHearsWhatTheOneBeforeSentAtItsClockInTheSameBlock) {
    auto patch = selectorIntoDecoder(3);
    ASSERT_NE(patch, nullptr);
    // The selector gets one MIDI input per input used, the decoder its described pins.
    EXPECT_EQ(patch->module(0).roles.midiInputs.size(), 3u);
    EXPECT_EQ(patch->module(1).roles.midiInputs.size(), 1u);
    Engine engine(*patch);
    std::string error;
    ASSERT_TRUE(engine.prepare(settingsWatching(1), &error)) << error;
    KeepingSink sink;
    engine.addSink(&sink);

    engine.feed({10, kNoteOn, 1});
    engine.feed({20, kControl, 0});
    engine.feed({30, kNoteOff, 1});
    engine.runBlock();
    // Clocks count from the start of the run, not of the block: 69 is sample 5 of the second
    // block.
    engine.feed({64 + 5, kControl, 1});
    engine.runBlock();

    ASSERT_EQ(sink.events.size(), 3u);
    const int32_t clocks[] = {10, 30, 69};
    const int32_t starts[] = {0, 0, 64};
    // 0x90 is 144, giving 14.4, and 0xB0 is 176, giving 17.6. The note off shares the note on's
    // status.
    const float statuses[] = {14.4f, 14.4f, 17.6f};  // 0x90 and 0xB0, scaled by 0.1
    for (size_t e = 0; e < sink.events.size(); ++e) {
        SCOPED_TRACE(e);
        EXPECT_EQ(sink.events[e].event.clock, clocks[e]);
        // The input is the decoder's own, 0, although the message was fed to the selector's input
        // 1.
        EXPECT_EQ(sink.events[e].event.input, 0);
        EXPECT_EQ(sink.events[e].blockStart, starts[e]);
        EXPECT_TRUE(sink.events[e].statusAnnounced);
        EXPECT_FLOAT_EQ(sink.events[e].status, statuses[e]);
        EXPECT_TRUE(sink.events[e].sent.empty());
    }
    EXPECT_EQ(sink.events[0].event.word, kNoteOn);
    EXPECT_EQ(sink.blockStarts, (std::vector<int32_t>{0, 64}));
    // After two blocks of 64 this is already the start of the next block.
    EXPECT_EQ(engine.blockStart(), 128);
    EXPECT_EQ(engine.droppedMessages(), 0u);
    EXPECT_EQ(engine.moduleWritingPastBlocks(), -1);
}

// With the selector watched, both messages are events, but only the one on input 1 is sent on,
// with its clock and word unchanged.
TEST(Engine, TheWatchedModuleSendsWhatItForwardsDuringTheEvent) {
    auto patch = selectorIntoDecoder(2);
    ASSERT_NE(patch, nullptr);
    Engine engine(*patch);
    std::string error;
    ASSERT_TRUE(engine.prepare(settingsWatching(0), &error)) << error;
    KeepingSink sink;
    engine.addSink(&sink);
    engine.feed({3, kNoteOn, 1});
    engine.feed({4, kNoteOn, 0});
    engine.runBlock();
    ASSERT_EQ(sink.events.size(), 2u);
    ASSERT_EQ(sink.events[0].sent.size(), 1u);
    EXPECT_EQ(sink.events[0].sent[0].clock, 3);
    EXPECT_EQ(sink.events[0].sent[0].word, kNoteOn);
    EXPECT_EQ(sink.events[0].sent[0].output, 0);
    EXPECT_EQ(sink.events[0].sent[0].pin, patch->module(0).roles.midiOutputs[0]);
    EXPECT_TRUE(sink.events[1].sent.empty());
}

TEST(Engine, MessagesPastTheBlocksRoomAreDroppedAndCounted) {
    auto patch = selectorIntoDecoder(2);
    ASSERT_NE(patch, nullptr);
    Engine engine(*patch);
    std::string error;
    // Room for two messages, so the third feed is the one refused.
    ASSERT_TRUE(engine.prepare(settingsWatching(1, 2), &error)) << error;
    EXPECT_TRUE(engine.feed({1, kNoteOn, 1}));
    EXPECT_TRUE(engine.feed({2, kNoteOn, 1}));
    EXPECT_FALSE(engine.feed({3, kNoteOn, 1}));
    engine.runBlock();
    EXPECT_EQ(engine.droppedMessages(), 1u);
    // The room is the block's: the next block has it all again.
    EXPECT_TRUE(engine.feed({70, kNoteOn, 1}));
}

// Creating the patch accepts the unknown parameter name; it is prepare() that refuses it, with an
// error listing the names the module has.
TEST(Engine, ASettingTheModuleDoesNotHaveIsRefusedBeforeAnythingOpens) {
    std::string error;
    auto patch = Patch::create({{host::decoderLibrary(), {{"Select", "2"}}}}, 1, &error);
    ASSERT_NE(patch, nullptr) << error;
    Engine engine(*patch);
    EXPECT_FALSE(engine.prepare(settingsWatching(0), &error));
    EXPECT_EQ(error,
              "--set Select=2: no parameter named \"Select\" (parameters: Strip Out, Channel)");
}

TEST(Engine, BetweenBlocksTheBlockSizeChangesAndTheSinksSeeTheNewBlocks) {
    auto patch = selectorIntoDecoder(2);
    ASSERT_NE(patch, nullptr);
    Engine engine(*patch);
    std::string error;
    // The decoder never fills more than the size it was opened with: open with the largest.
    EngineSettings settings = settingsWatching(1);
    settings.blockSize = 256;
    ASSERT_TRUE(engine.prepare(settings, &error)) << error;
    KeepingSink sink;
    engine.addSink(&sink);
    // A second sink on the same engine, checking that each output block is as long as the block
    // being reported.
    class BlockSizes : public modhost::Sink {
      public:
        void onBlock(const BlockOutcome& outcome) override {
            for (size_t o = 0; o < outcome.outputs.count; ++o) {
                EXPECT_EQ(outcome.outputs.blocks[o].samples, outcome.samples);
            }
            samples.push_back(outcome.samples);
        }
        std::vector<int32_t> samples;
    } sizes;
    engine.addSink(&sizes);
    int32_t clock = 0;
    // The blocks start at 0, 64 and 320, so the notes fall at clocks 63, 319 and 351, each the
    // last sample of its block. Growing and then shrinking covers both directions of change.
    for (int32_t size : {64, 256, 32}) {
        engine.changeBlockSize(size);
        // Changing the size does not move the clock: the next block starts where the last one
        // ended.
        EXPECT_EQ(engine.blockStart(), clock);
        engine.feed({clock + size - 1, kNoteOn, 1});
        engine.runBlock();
        clock += size;
    }
    EXPECT_EQ(sizes.samples, (std::vector<int32_t>{64, 256, 32}));
    ASSERT_EQ(sink.events.size(), 3u);
    // The last sample of each block, whatever its size, holds the note's value.
    for (const SeenEvent& seen : sink.events) {
        EXPECT_FLOAT_EQ(seen.status, 14.4f);
    }
    EXPECT_EQ(engine.blockStart(), 64 + 256 + 32);
    EXPECT_EQ(engine.moduleWritingPastBlocks(), -1);
}

TEST(Engine, AnEngineIsPreparedOnceAndWatchesAModuleOfItsPatch) {
    auto patch = selectorIntoDecoder(1);
    ASSERT_NE(patch, nullptr);
    std::string error;
    Engine engine(*patch);
    // The patch has modules 0 and 1, so index 2 is one past the end. The error counts from 1 and
    // calls it module 3.
    EXPECT_FALSE(engine.prepare(settingsWatching(2), &error));
    EXPECT_EQ(error, "the patch has no module 3 to watch");
    // The refused prepare() leaves the patch usable: another engine prepares on it.
    Engine second(*patch);
    ASSERT_TRUE(second.prepare(settingsWatching(1), &error)) << error;
    // Even the same settings are refused the second time.
    EXPECT_FALSE(second.prepare(settingsWatching(1), &error));
    EXPECT_EQ(error, "the engine is prepared already");
}

}  // namespace
