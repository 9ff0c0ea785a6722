// The engine on its own: a patch of the built modules run block by block, watched by a sink that
// keeps what it is handed.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/library_paths.h"
#include "tests/support/signal_modules/signal_values.h"
#include "tools/modhost/engine/engine.h"

namespace {

using modhost::BlockOutcome;
using modhost::Engine;
using modhost::EngineSettings;
using modhost::EventOutcome;
using modhost::MidiEvent;
using modhost::ModuleSetup;
using modhost::Patch;

constexpr uint32_t kNoteOn = 0x00403C90;   // channel 1, key 60, velocity 64
constexpr uint32_t kNoteOff = 0x00003C90;  // the same key, velocity 0
constexpr uint32_t kControl = 0x00640BB0;  // channel 1, controller 11, value 100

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
        const float* status = outcome.outputs.count > 1
                                  ? modhost::blockValueAt(outcome.outputs.blocks[1],
                                                          outcome.blockStart, outcome.event.clock)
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
    EXPECT_NE(patch, nullptr) << error;
    return patch;
}

EngineSettings settingsWatching(size_t watched, size_t room = 64) {
    EngineSettings settings;
    settings.blockSize = 64;
    settings.messagesPerBlock = room;
    settings.watched = watched;
    return settings;
}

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
    engine.feed({64 + 5, kControl, 1});
    engine.runBlock();

    ASSERT_EQ(sink.events.size(), 3u);
    const int32_t clocks[] = {10, 30, 69};
    const int32_t starts[] = {0, 0, 64};
    const float statuses[] = {14.4f, 14.4f, 17.6f};  // 0x90 and 0xB0, scaled by 0.1
    for (size_t e = 0; e < sink.events.size(); ++e) {
        SCOPED_TRACE(e);
        EXPECT_EQ(sink.events[e].event.clock, clocks[e]);
        EXPECT_EQ(sink.events[e].event.input, 0);
        EXPECT_EQ(sink.events[e].blockStart, starts[e]);
        EXPECT_TRUE(sink.events[e].statusAnnounced);
        EXPECT_FLOAT_EQ(sink.events[e].status, statuses[e]);
        EXPECT_TRUE(sink.events[e].sent.empty());
    }
    EXPECT_EQ(sink.events[0].event.word, kNoteOn);
    EXPECT_EQ(sink.blockStarts, (std::vector<int32_t>{0, 64}));
    EXPECT_EQ(engine.blockStart(), 128);
    EXPECT_EQ(engine.droppedMessages(), 0u);
    EXPECT_EQ(engine.moduleWritingPastBlocks(), -1);
}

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
    ASSERT_TRUE(engine.prepare(settingsWatching(1, 2), &error)) << error;
    EXPECT_TRUE(engine.feed({1, kNoteOn, 1}));
    EXPECT_TRUE(engine.feed({2, kNoteOn, 1}));
    EXPECT_FALSE(engine.feed({3, kNoteOn, 1}));
    engine.runBlock();
    EXPECT_EQ(engine.droppedMessages(), 1u);
    // The room is the block's: the next block has it all again.
    EXPECT_TRUE(engine.feed({70, kNoteOn, 1}));
}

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
    for (int32_t size : {64, 256, 32}) {
        engine.changeBlockSize(size);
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

// The decoder's value for `n`: n * 0.1f taken in double and rounded once to single precision.
float scaled(uint32_t n) {
    return static_cast<float>(static_cast<double>(n) * static_cast<double>(0.1f));
}

// Keeps every sample of every output of each block.
class BlockKeepingSink : public modhost::Sink {
  public:
    void onBlock(const BlockOutcome& outcome) override {
        std::vector<std::vector<float>> outputs;
        for (size_t o = 0; o < outcome.outputs.count; ++o) {
            const modhost::OutputBlock& block = outcome.outputs.blocks[o];
            EXPECT_EQ(block.samples, outcome.samples);
            outputs.emplace_back(block.data, block.data + block.samples);
        }
        blocks.push_back(outputs);
    }
    // Whether block `b`'s output `o` holds `before` up to sample `from` and `value` from it on.
    bool holds(size_t b, size_t o, float value, size_t from = 0, float before = 0.0f) const {
        const std::vector<float>& samples = blocks.at(b).at(o);
        for (size_t n = 0; n < samples.size(); ++n) {
            if (samples[n] != (n < from ? before : value)) {
                return false;
            }
        }
        return !samples.empty();
    }
    std::vector<std::vector<std::vector<float>>> blocks;
};

// With a capacity the modules open at it and are then told the block size: a block that grows
// later is the module's whole, carried on from its last sample until the module writes again,
// and each value shows from its message's clock on.
TEST(Engine, WithABlockCapacityAGrownBlockIsFilledWholeAndALargerOneRefused) {
    struct Case {
        std::string library;
        size_t output;  // the one whose values are checked
        float noteOn;   // its value after kNoteOn
        float control;  // and after kControl (the repeated outputs keep the note's)
    };
    const Case cases[] = {{host::decoderLibrary(), 1, scaled(0x90), scaled(0xB0)},
                          {REPEATED_OUTPUTS_LIBRARY, 0, 64.0f / 127.0f, 64.0f / 127.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.library);
        std::string error;
        auto patch = Patch::create({{c.library, {}}}, 1, &error);
        ASSERT_NE(patch, nullptr) << error;
        Engine engine(*patch);
        EngineSettings settings = settingsWatching(0);
        settings.blockCapacity = 256;
        ASSERT_TRUE(engine.prepare(settings, &error)) << error;
        BlockKeepingSink sink;
        engine.addSink(&sink);

        engine.feed({10, kNoteOn, 0});
        engine.runBlock();
        ASSERT_TRUE(engine.changeBlockSize(256));
        engine.runBlock();  // no message: the note's value carried on to the grown end
        engine.feed({64 + 256 + 200, kControl, 0});
        engine.runBlock();
        for (const int32_t refused : {257, 0, -1}) {
            EXPECT_FALSE(engine.changeBlockSize(refused)) << refused;
        }
        EXPECT_EQ(engine.settings().blockSize, 256);
        ASSERT_TRUE(engine.changeBlockSize(32));
        engine.runBlock();

        ASSERT_EQ(sink.blocks.size(), 4u);
        const float expected[] = {c.noteOn, c.noteOn, c.control, c.control};
        const float before[] = {0.0f, c.noteOn, c.noteOn, c.control};
        const size_t from[] = {10, 0, 200, 0};
        const size_t sizes[] = {64, 256, 256, 32};
        for (size_t b = 0; b < sink.blocks.size(); ++b) {
            SCOPED_TRACE(b);
            ASSERT_GT(sink.blocks[b].size(), c.output);
            EXPECT_EQ(sink.blocks[b][c.output].size(), sizes[b]);
            EXPECT_TRUE(sink.holds(b, c.output, expected[b], from[b], before[b]));
        }
        // A block handed out by address is never shorter than the size announced.
        for (int32_t pin : patch->module(0).roles.sampleOutputs) {
            EXPECT_GE(patch->module(0).instance->block(pin)->samples(), 32);
        }
        EXPECT_EQ(engine.moduleWritingPastBlocks(), -1);
    }
}

std::unique_ptr<Patch> lone(const ModuleSetup& setup) {
    std::string error;
    auto patch = Patch::create({setup}, 1, &error);
    EXPECT_NE(patch, nullptr) << error;
    return patch;
}

// A lone module and its engine, prepared to watch it; `ready` false when either failed.
struct LoneRun {
    explicit LoneRun(const ModuleSetup& setup) : patch(lone(setup)) {
        if (patch != nullptr) {
            engine = std::make_unique<Engine>(*patch);
            std::string error;
            ready = engine->prepare(settingsWatching(0), &error);
            EXPECT_TRUE(ready) << error;
        }
    }
    std::unique_ptr<Patch> patch;
    std::unique_ptr<Engine> engine;
    bool ready = false;
};

constexpr size_t kStatus = 1;  // the decoder's "Status" output

// The decoder rewrites its whole block at each message; what the sinks get after the block
// shows each value from its message's clock on, while the module's own block is as it left it.
TEST(Engine, AnOutputKeepsItsSamplesBeforeTheClockItIsAnnouncedAt) {
    LoneRun run({host::decoderLibrary(), {}});
    ASSERT_TRUE(run.ready);
    Engine& engine = *run.engine;
    BlockKeepingSink sink;
    engine.addSink(&sink);
    engine.feed({10, kNoteOn, 0});
    engine.feed({40, kControl, 0});
    engine.feed({40, kNoteOn, 0});  // the later of two at one clock shows
    engine.runBlock();
    engine.runBlock();
    engine.feed({128, kControl, 0});  // a block's first sample
    engine.feed({191, kNoteOn, 0});   // and its last
    engine.runBlock();
    ASSERT_EQ(sink.blocks.size(), 3u);
    const std::vector<float>& first = sink.blocks[0][kStatus];
    for (size_t n = 0; n < first.size(); ++n) {
        ASSERT_EQ(first[n], n < 10 ? 0.0f : scaled(0x90)) << n;
    }
    EXPECT_TRUE(sink.holds(1, kStatus, scaled(0x90)));
    EXPECT_TRUE(sink.holds(2, kStatus, scaled(0x90), 63, scaled(0xB0)));
    // The module's block holds its last write whole: the next block starts from it.
    const host::SampleBlock* own =
        run.patch->module(0).instance->block(run.patch->module(0).roles.sampleOutputs[kStatus]);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->data()[0], scaled(0x90));
}

// A module that writes in its process routine and announces nothing is played as it wrote.
TEST(Engine, AnOutputWrittenInTheProcessRoutineIsTakenAsItIs) {
    LoneRun run({RAMP_LIBRARY, {}});
    ASSERT_TRUE(run.ready);
    Engine& engine = *run.engine;
    BlockKeepingSink sink;
    engine.addSink(&sink);
    engine.feed({20, kNoteOn, 0});
    engine.runBlock();
    engine.runBlock();
    ASSERT_EQ(sink.blocks.size(), 2u);
    for (size_t b = 0; b < 2; ++b) {
        for (size_t n = 0; n < 64; ++n) {
            ASSERT_EQ(sink.blocks[b][0][n], static_cast<float>(b * 64 + n)) << b << " " << n;
        }
    }
}

// A timed setting is stored at its sample, before the messages of that sample, and delivered
// as a status event stamped with it: the decoder announces its zeros from there.
TEST(Engine, ATimedSettingTakesEffectAtItsSampleBeforeThatSamplesMessages) {
    ModuleSetup setup{host::decoderLibrary(), {}};
    // 20.4 samples at the engine's 44100 Hz: the nearest is 20.
    setup.timedSettings = {{50.0 / 44100, {"Channel", "2"}}, {20.4 / 44100, {"Channel", "2"}}};
    LoneRun run(setup);
    ASSERT_TRUE(run.ready);
    Engine& engine = *run.engine;
    EXPECT_EQ(engine.lastTimedClock(), 50);
    BlockKeepingSink blocks;
    KeepingSink events;
    engine.addSink(&blocks);
    engine.addSink(&events);
    engine.feed({10, kNoteOn, 0});
    engine.feed({20, kNoteOn, 0});       // channel 1: dropped, channel 2 is watched
    engine.feed({30, kNoteOn | 1u, 0});  // channel 2
    engine.runBlock();
    const std::vector<float>& status = blocks.blocks.at(0).at(kStatus);
    for (size_t n = 0; n < status.size(); ++n) {
        const float expected = n < 10   ? 0.0f
                               : n < 20 ? scaled(0x90)
                               : n < 30 ? 0.0f
                               : n < 50 ? scaled(0x90)  // the status without its channel
                                        : 0.0f;
        ASSERT_EQ(status[n], expected) << n;
    }
    ASSERT_EQ(events.events.size(), 5u);
    const int32_t clocks[] = {10, 20, 20, 30, 50};
    const bool announced[] = {true, true, false, true, true};
    for (size_t e = 0; e < events.events.size(); ++e) {
        SCOPED_TRACE(e);
        EXPECT_EQ(events.events[e].event.clock, clocks[e]);
        EXPECT_EQ(events.events[e].statusAnnounced, announced[e]);
    }
    EXPECT_EQ(events.events[1].event.input, -1);
}

TEST(Engine, ATimedSettingPastTheClockOrForNoParameterIsRefused) {
    struct Case {
        modhost::TimedSetting setting;
        const char* error;
    };
    const Case cases[] = {
        {{1e6, {"Channel", "2"}},
         "--at 1000000 --set Channel=2: past the 32-bit clock at 44100 Hz"},
        {{1, {"Select", "2"}},
         "--set Select=2: no parameter named \"Select\" (parameters: Strip Out, Channel)"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        ModuleSetup setup{host::decoderLibrary(), {}};
        setup.timedSettings = {c.setting};
        auto patch = lone(setup);
        ASSERT_NE(patch, nullptr);
        Engine engine(*patch);
        std::string error;
        EXPECT_FALSE(engine.prepare(settingsWatching(0), &error));
        EXPECT_EQ(error, c.error);
    }
}

// --feed 1=2: the first selector's output goes to the second's input 2, which its Select 2
// passes on; output 1 to input 1, as without --feed, is not passed.
TEST(Engine, AFeedChoosesTheInputAnOutputFeeds) {
    for (const bool fed : {false, true}) {
        SCOPED_TRACE(fed);
        ModuleSetup second{host::selectorLibrary(), {{"Select", "2"}}};
        if (fed) {
            second.feeds = {{0, 1}};
        }
        std::string error;
        auto patch =
            Patch::create({{host::selectorLibrary(), {{"Select", "1"}}}, second}, 1, &error);
        ASSERT_NE(patch, nullptr) << error;
        EXPECT_EQ(patch->module(1).roles.midiInputs.size(), fed ? 2u : 1u);
        Engine engine(*patch);
        ASSERT_TRUE(engine.prepare(settingsWatching(1), &error)) << error;
        KeepingSink sink;
        engine.addSink(&sink);
        engine.feed({7, kNoteOn, 0});
        engine.runBlock();
        ASSERT_EQ(sink.events.size(), 1u);
        EXPECT_EQ(sink.events[0].event.input, fed ? 1 : 0);
        EXPECT_EQ(sink.events[0].sent.size(), fed ? 1u : 0u);
    }
}

TEST(Engine, AFeedPastTheModulesMidiPinsIsRefusedWithItsCounts) {
    struct Case {
        std::string after;
        modhost::Feed feed;
        std::string error;
    };
    const Case cases[] = {
        {host::decoderLibrary(), {1, 0}, "--feed 2=1: module 1 (Module.so) has 1 MIDI output"},
        {host::decoderLibrary(), {0, 1}, "--feed 1=2: module 2 (quorvel.so) has 1 MIDI input"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        ModuleSetup after{c.after, {}};
        after.feeds = {c.feed};
        std::string error;
        EXPECT_EQ(Patch::create({{host::selectorLibrary(), {}}, after}, 1, &error), nullptr);
        EXPECT_EQ(error, c.error);
    }
}

TEST(Engine, ABlockCapacityBelowTheBlockSizeIsRefused) {
    auto patch = selectorIntoDecoder(1);
    ASSERT_NE(patch, nullptr);
    Engine engine(*patch);
    EngineSettings settings = settingsWatching(1);
    settings.blockCapacity = 32;
    std::string error;
    EXPECT_FALSE(engine.prepare(settings, &error));
    EXPECT_EQ(error, "blocks of 64 samples past a capacity of 32");
}

TEST(Engine, AnEngineIsPreparedOnceAndWatchesAModuleOfItsPatch) {
    auto patch = selectorIntoDecoder(1);
    ASSERT_NE(patch, nullptr);
    std::string error;
    Engine engine(*patch);
    EXPECT_FALSE(engine.prepare(settingsWatching(2), &error));
    EXPECT_EQ(error, "the patch has no module 3 to watch");
    Engine second(*patch);
    ASSERT_TRUE(second.prepare(settingsWatching(1), &error)) << error;
    EXPECT_FALSE(second.prepare(settingsWatching(1), &error));
    EXPECT_EQ(error, "the engine is prepared already");
}

// --- sample-buffer inputs

// Every sample of every block of the watched module's first output, in order.
class SampleKeepingSink : public modhost::Sink {
  public:
    void onBlock(const BlockOutcome& outcome) override {
        ASSERT_GT(outcome.outputs.count, 0u);
        const modhost::OutputBlock& block = outcome.outputs.blocks[0];
        samples.insert(samples.end(), block.data, block.data + block.samples);
    }
    void onEvent(const EventOutcome& outcome) override {
        if (outcome.inputPin >= 0) {
            statuses.push_back({outcome.event.clock, outcome.inputPin, outcome.inputStatus});
        }
    }
    struct Status {
        int32_t clock;
        int32_t pin;
        int32_t status;
        bool operator==(const Status& other) const {
            return clock == other.clock && pin == other.pin && status == other.status;
        }
    };
    std::vector<float> samples;
    std::vector<Status> statuses;
};

bool sameSamples(const std::vector<float>& got, const std::vector<float>& expected) {
    if (got.size() != expected.size()) {
        ADD_FAILURE() << got.size() << " samples where " << expected.size() << " were expected";
        return false;
    }
    for (size_t n = 0; n < got.size(); ++n) {
        if (got[n] != expected[n]) {
            ADD_FAILURE() << "sample " << n << " is " << got[n] << ", not " << expected[n];
            return false;
        }
    }
    return true;
}

constexpr int32_t kGainIn = 1;  // the gain's pins: Gain, In, Out
constexpr int32_t kUpdating = 2;
constexpr int32_t kChanged = 1;

// The LFO's block reaches the gain's input in the same block, before the gain's process call,
// across a change of the block size: the gain's output is the LFO's times the gain, sample for
// sample, with no block of delay. Each status the LFO announces reaches the input at its clock.
TEST(Engine, AChainedSampleInputHoldsTheOutputBeforeItInTheSameBlock) {
    std::string error;
    auto patch = Patch::create({{LFO_LIBRARY, {{"Rate", "441"}}}, {GAIN_LIBRARY, {{"Gain", "50"}}}},
                               1, &error);
    ASSERT_NE(patch, nullptr) << error;
    ASSERT_EQ(patch->module(1).sampleFeeds.size(), 1u);
    Engine engine(*patch);
    // A module fills no more than the size it opened with: open at the largest, as live does.
    EngineSettings settings = settingsWatching(1);
    settings.blockCapacity = 512;
    ASSERT_TRUE(engine.prepare(settings, &error)) << error;
    // The gain's input is the engine's to fill, not the front end's.
    EXPECT_EQ(engine.sampleInput(1, 0), nullptr);
    SampleKeepingSink sink;
    engine.addSink(&sink);
    engine.runBlock();
    engine.runBlock();
    ASSERT_TRUE(engine.changeBlockSize(100));
    engine.runBlock();
    const std::vector<float> expected =
        signal_values::gain(signal_values::sineLfo(441, 44100, 64 + 64 + 100), 50);
    EXPECT_TRUE(sameSamples(sink.samples, expected));
    using Status = SampleKeepingSink::Status;
    EXPECT_EQ(sink.statuses, (std::vector<Status>{{0, kGainIn, kUpdating},
                                                  {0, kGainIn, kChanged},
                                                  {64, kGainIn, kUpdating},
                                                  {64, kGainIn, kChanged},
                                                  {128, kGainIn, kUpdating},
                                                  {128, kGainIn, kChanged}}));
    EXPECT_EQ(engine.droppedMessages(), 0u);
    EXPECT_EQ(engine.moduleWritingPastBlocks(), -1);
}

// The decoder's "Status" (a feed by name, and by number) into the gain at 100 %: the gain's
// input holds the output as played, each value from the clock it was announced at, and the
// decoder's Updating and Changed reach the input as status events at those clocks.
TEST(Engine, AnOutputWrittenAtEventsFeedsAnInputSampleAccurately) {
    for (const modhost::Feed& feed : {modhost::Feed{-1, -1, "Status", "In"}, modhost::Feed{1, 0}}) {
        SCOPED_TRACE(feed.outputName.empty() ? "by number" : "by name");
        ModuleSetup gain{GAIN_LIBRARY, {}};
        gain.feeds = {feed};
        std::string error;
        auto patch = Patch::create({{host::decoderLibrary(), {}}, gain}, 1, &error);
        ASSERT_NE(patch, nullptr) << error;
        Engine engine(*patch);
        ASSERT_TRUE(engine.prepare(settingsWatching(1), &error)) << error;
        SampleKeepingSink sink;
        engine.addSink(&sink);
        engine.feed({10, kNoteOn, 0});
        engine.feed({40, kControl, 0});
        engine.runBlock();
        engine.feed({64 + 63, kNoteOn, 0});
        engine.runBlock();
        std::vector<float> expected(128);
        for (size_t n = 0; n < expected.size(); ++n) {
            expected[n] = n < 10 ? 0.0f : n < 40 || n == 127 ? scaled(0x90) : scaled(0xB0);
        }
        EXPECT_TRUE(sameSamples(sink.samples, expected));
        using Status = SampleKeepingSink::Status;
        EXPECT_EQ(sink.statuses, (std::vector<Status>{{10, kGainIn, kUpdating},
                                                      {10, kGainIn, kChanged},
                                                      {40, kGainIn, kUpdating},
                                                      {40, kGainIn, kChanged},
                                                      {127, kGainIn, kUpdating},
                                                      {127, kGainIn, kChanged}}));
    }
}

// An input no module feeds is the front end's: the block it fills before each block is what
// the module reads in that block's process call, at any block size within the capacity, where
// the block stays put.
TEST(Engine, TheFrontEndFillsAnInputBeforeEachBlock) {
    ModuleSetup gain{GAIN_LIBRARY, {{"Gain", "250"}}};
    gain.filledInputs = {{"In", "--input In=ramp"}};
    std::string error;
    auto patch = Patch::create({gain}, 1, &error);
    ASSERT_NE(patch, nullptr) << error;
    EXPECT_EQ(patch->module(0).filledInputs, (std::vector<int32_t>{0}));
    Engine engine(*patch);
    EngineSettings settings = settingsWatching(0);
    settings.blockCapacity = 512;
    ASSERT_TRUE(engine.prepare(settings, &error)) << error;
    SampleKeepingSink sink;
    engine.addSink(&sink);
    std::vector<float> fed;
    float* const first = engine.sampleInput(0, 0);
    // No input past the module's, no module past the patch's.
    EXPECT_EQ(engine.sampleInput(0, 1), nullptr);
    EXPECT_EQ(engine.sampleInput(1, 0), nullptr);
    for (const int32_t size : {64, 7, 300}) {
        ASSERT_TRUE(engine.changeBlockSize(size));
        float* block = engine.sampleInput(0, 0);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(block, first);
        for (int32_t n = 0; n < size; ++n) {
            block[n] = static_cast<float>(fed.size()) * 0.001f - 0.5f;
            fed.push_back(block[n]);
        }
        engine.runBlock();
    }
    EXPECT_TRUE(sameSamples(sink.samples, signal_values::gain(fed, 250)));
    EXPECT_TRUE(sink.statuses.empty());
}

TEST(Engine, ASampleInputFedByNothingOrTwiceOrAFeedOfTwoKindsIsRefused) {
    const std::string decoder = host::decoderLibrary();
    const std::string selector = host::selectorLibrary();
    auto withFeeds = [](std::string library, std::vector<modhost::Feed> feeds) {
        ModuleSetup setup{std::move(library), {}};
        setup.feeds = std::move(feeds);
        return setup;
    };
    auto filling = [](std::string library, std::string pin) {
        ModuleSetup setup{std::move(library), {}};
        setup.filledInputs = {{pin, "--input " + pin + "=x.wav"}};
        return setup;
    };
    struct Case {
        std::vector<ModuleSetup> setups;
        std::string error;
    };
    const Case cases[] = {
        {{{GAIN_LIBRARY, {}}},
         "signal_gain.so: nothing feeds sample input In (--input In=FILE.wav)"},
        {{{decoder, {}}, {GAIN_LIBRARY, {}}},
         "module 2 (signal_gain.so) has 1 sample input for the 5 sample outputs of module 1 "
         "(quorvel.so) (--feed OUT=IN chooses)"},
        {{{decoder, {}}, withFeeds(GAIN_LIBRARY, {{5, 0}})},
         "--feed 6=1: module 1 (quorvel.so) has 5 sample outputs"},
        {{{decoder, {}}, withFeeds(GAIN_LIBRARY, {{1, 1}})},
         "--feed 2=2: module 2 (signal_gain.so) has 1 sample input"},
        {{{decoder, {}}, withFeeds(GAIN_LIBRARY, {{-1, 0, "Nope"}})},
         "--feed Nope=1: module 1 (quorvel.so) has no output named \"Nope\" (outputs: Volts "
         "Combined, Status, Channel, Data 1, Data 2)"},
        {{{decoder, {}}, withFeeds(GAIN_LIBRARY, {{1, -1, "", "Gain"}})},
         "--feed 2=Gain: module 2 (signal_gain.so) has no input named \"Gain\" (inputs: In)"},
        {{{decoder, {}}, withFeeds(GAIN_LIBRARY, {{-1, -1, "Status", "In"}, {3, 0}})},
         "--feed 4=1: module 2 (signal_gain.so)'s sample input In is fed already (--feed "
         "Status=In)"},
        {{{selector, {}},
          withFeeds(decoder, {{-1, -1, "MIDI Out", "MIDI"}}),
          withFeeds(GAIN_LIBRARY, {{-1, -1, "Status", "In"}})},
         ""},
        {{{LFO_LIBRARY, {}}, withFeeds(GAIN_LIBRARY, {{-1, 0, "Out"}}), {selector, {}}},
         "module 2 (signal_gain.so) has no MIDI output to feed module 3 (Module.so)"},
        {{{selector, {}}, {GAIN_LIBRARY, {}}},
         "module 1 (Module.so) has no sample output to feed module 2 (signal_gain.so)"},
        {{{LFO_LIBRARY, {}}, {LFO_LIBRARY, {}}},
         "module 2 (signal_lfo.so) has no MIDI or sample input to chain after module 1 "
         "(signal_lfo.so)"},
        {{{selector, {}}, {LFO_LIBRARY, {}}},
         "module 2 (signal_lfo.so) has no MIDI or sample input to chain after module 1 "
         "(Module.so)"},
        {{{LFO_LIBRARY, {}}, filling(GAIN_LIBRARY, "In")},
         "--input In=x.wav: sample input In of module 2 (signal_gain.so) is fed already, by "
         "module 1"},
        {{filling(GAIN_LIBRARY, "Gain")},
         "--input Gain=x.wav: signal_gain.so has no sample input named \"Gain\" (sample inputs: "
         "In)"},
        {{filling(GAIN_LIBRARY, "2")}, "--input 2=x.wav: signal_gain.so has 1 sample input"},
        {{{selector, {}}, withFeeds(GAIN_LIBRARY, {{-1, -1, "MIDI Out", "In"}})},
         "--feed MIDI Out=In: MIDI Out is a MIDI output and In a sample input: a feed joins two "
         "pins of one kind"},
        {{{LFO_LIBRARY, {}}, withFeeds(decoder, {{-1, -1, "Out", "MIDI"}})},
         "--feed Out=MIDI: Out is a sample output and MIDI a MIDI input: a feed joins two pins of "
         "one kind"},
        {{filling(LFO_LIBRARY, "Out")},
         "--input Out=x.wav: signal_lfo.so has no sample input named \"Out\" (sample inputs: "
         "none)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        std::string error;
        auto patch = Patch::create(c.setups, 1, &error);
        EXPECT_EQ(patch == nullptr, !c.error.empty());
        EXPECT_EQ(error, c.error);
    }
}

}  // namespace
