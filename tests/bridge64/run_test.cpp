// run() as a host calls it: the helper's outputs sample-exact in the host's buffers, any n in
// pieces, controls every piece, MIDI both ways.
#include "tests/bridge64/bridge_probe.h"

namespace probe {
namespace {

constexpr uint32_t kStripOut = 0;  // control ordinals of the decoder
constexpr uint32_t kChannel = 1;

// Each test runs once per helper, on a decoder module added to a fresh probe.
class RunTest : public ::testing::TestWithParam<Helper> {
  protected:
    void SetUp() override {
        const std::string missing = helperMissing(GetParam());
        if (!missing.empty()) {
            GTEST_SKIP() << missing;
        }
        probe_ = std::make_unique<BridgeProbe>(GetParam());
        module_ = probe_->addDecoder("decoder");
    }
    // A new instance that strips timing messages and takes every channel, which is what 1 and 0
    // mean for these two controls. Tests that need something else set the controls again before
    // they run.
    Hosted decoder() {
        Hosted hosted = probe_->host(module_);
        hosted->setControl(kStripOut, 1.0f);
        hosted->setControl(kChannel, 0.0f);
        return hosted;
    }
    std::unique_ptr<BridgeProbe> probe_;
    bridge::ModuleFile module_;
};

// Output `o` holds `values` over frames [from, to).
void expectHeld(const ProbeInstance& instance, uint32_t from, uint32_t to,
                const std::array<float, 5>& values) {
    // framesOtherThan gives an empty string when every frame in the range holds the value, so a
    // failure prints what it found instead.
    for (uint32_t o = 0; o < 5; ++o) {
        EXPECT_EQ(framesOtherThan(instance, o, from, to, values[o]), "");
    }
}

// One case: a message, the two control values it is played under, and whether the outputs should
// take it.
struct Message {
    const char* name;
    std::vector<uint8_t> bytes;
    float stripOut;
    float channel;
    bool accepted;
};

// Several rows send the same bytes under different controls, so that only the control can explain
// the result. A channel message's low four bits are its channel less one: 0x92 is on channel 3 and
// 0x94 on channel 5.
const Message kMessages[] = {
    {"a note on channel 1", {0x90, 60, 100}, 1, 0, true},
    {"a controller on channel 16", {0xBF, 7, 127}, 1, 0, true},
    {"a program change, two bytes", {0xC4, 9}, 1, 0, true},
    {"a clock, timing stripped", {0xF8}, 1, 0, false},
    {"a clock, nothing stripped", {0xF8}, 0, 0, true},
    {"a song position, system stripped", {0xF2, 1, 2}, 2, 0, false},
    {"a song position, timing stripped only", {0xF2, 1, 2}, 1, 0, true},
    {"channel 3 with channel 3 chosen", {0x92, 1, 2}, 1, 3, true},
    {"channel 5 with channel 3 chosen", {0x94, 1, 2}, 1, 3, false},
    {"channel 3 with 2.6 rounded to 3", {0x92, 5, 6}, 1, 2.6f, true},
    {"channel 16 with 40 clamped to 16", {0x9F, 5, 6}, 1, 40, true},
};

// The message sits at frame 100 of 256. What the outputs hold at frame 99 is the state before it,
// which must fill frames 0 to 99 and, when the message is refused, the rest of the run as well.
TEST_P(RunTest, EachMessageSetsTheOutputsFromItsFrameAsTheControlsSay) {
    for (const Message& message : kMessages) {
        SCOPED_TRACE(message.name);
        Hosted hosted = decoder();
        hosted->setControl(kStripOut, message.stripOut);
        hosted->setControl(kChannel, message.channel);
        hosted->addMidi(0, 100, message.bytes.data(), static_cast<uint32_t>(message.bytes.size()));
        hosted->run(256);
        const std::array<float, 5> held = {hosted->signalOut(0)[99], hosted->signalOut(1)[99],
                                           hosted->signalOut(2)[99], hosted->signalOut(3)[99],
                                           hosted->signalOut(4)[99]};
        expectHeld(*hosted, 0, 100, held);
        const std::array<float, 5> values = decoderValues(message.bytes);
        expectHeld(*hosted, 100, 256, message.accepted ? values : held);
        // If the old and new values were equal, a refused message would look the same as an
        // accepted one.
        EXPECT_NE(held[0], values[0]);
    }
}

// Events across the piece boundaries at 8192 and 16384 and at the run's edges.
const uint32_t kFrames[] = {0, 1, 8191, 8192, 8193, 12000, 16383, 16384, 19999};

// Replaces the input with the events of [from, to), their frames counted from the start of that
// run. For from 8000 and to 9000, the event at 8192 (e = 3) goes in at frame 192 as 0x93, 3, 7. As
// kFrames ascends, the sequence stays in frame order.
void feed(ProbeInstance* instance, uint32_t from, uint32_t to) {
    instance->clearMidi();
    for (size_t e = 0; e < std::size(kFrames); ++e) {
        if (kFrames[e] >= from && kFrames[e] < to) {
            instance->addMidi(0, kFrames[e] - from,
                              {static_cast<uint8_t>(0x90 + e), static_cast<uint8_t>(e), 7});
        }
    }
}

// The long run is played in pieces of 8192, 8192 and 3616 frames, while no run of 1000 is split.
// Equal outputs therefore show that a piece boundary neither moves, drops nor repeats an event.
TEST_P(RunTest, ALongRunMatchesTheSameInputInShortRuns) {
    constexpr uint32_t kLength = 20000;
    constexpr uint32_t kShort = 1000;
    // Two instances, since the decoder keeps its state between runs and one would carry the first
    // pass into the second.
    Hosted whole = decoder();
    Hosted parts = decoder();
    feed(whole.instance.get(), 0, kLength);
    whole->run(kLength);
    std::vector<std::vector<float>> played(5);
    for (uint32_t at = 0; at < kLength; at += kShort) {
        feed(parts.instance.get(), at, at + kShort);
        parts->run(kShort);
        for (uint32_t o = 0; o < 5; ++o) {
            // Every run writes from the start of the host's buffers, so its frames are copied out
            // before the next one.
            played[o].insert(played[o].end(), parts->signalOut(o), parts->signalOut(o) + kShort);
        }
    }
    for (uint32_t o = 0; o < 5; ++o) {
        const std::vector<float> long_(whole->signalOut(o), whole->signalOut(o) + kLength);
        EXPECT_EQ(long_, played[o]) << "output " << o;
    }
    // And both are the decoder's: the last message holds from its frame.
    const size_t last = std::size(kFrames) - 1;
    // The last event is at 19999, so this range is a single frame, the run's final one.
    expectHeld(*whole, kFrames[last], kLength,
               decoderValues({static_cast<uint8_t>(0x90 + last), static_cast<uint8_t>(last), 7}));
    // Event 6, at 16383, holds for one frame before event 7 replaces it at 16384, the first frame
    // of the third piece.
    expectHeld(
        *whole, kFrames[last - 2], kFrames[last - 1],
        decoderValues({static_cast<uint8_t>(0x90 + last - 2), static_cast<uint8_t>(last - 2), 7}));
}

// The first run leaves the outputs on a channel 3 message. After the change to channel 5 the same
// status must be refused and 0x94 taken, within one run.
TEST_P(RunTest, AControlChangedBetweenRunsHoldsFromTheNextPiece) {
    Hosted hosted = decoder();
    hosted->setControl(kChannel, 3.0f);
    hosted->addMidi(0, 0, {0x92, 1, 1});
    hosted->run(64);
    hosted->setControl(kChannel, 5.0f);
    hosted->clearMidi();
    hosted->addMidi(0, 5, {0x92, 2, 2});  // channel 3: now refused
    hosted->addMidi(0, 9, {0x94, 3, 3});  // channel 5: now taken
    hosted->run(64);
    expectHeld(*hosted, 9, 64, decoderValues({0x94, 3, 3}));
    // At frame 5 the refused message would have shown, as the next one comes only at frame 9.
    EXPECT_NE(hosted->signalOut(0)[5], decoderValues({0x92, 2, 2})[0]);
}

// One good message at frame 1 is followed by three that must leave no trace: four bytes long,
// without a status byte, and of another atom type. The good one's values have to last to the end
// of the run.
TEST_P(RunTest, InputThatIsNotAMidiMessageIsIgnored) {
    Hosted hosted = decoder();
    hosted->addMidi(0, 1, {0x90, 1, 1});
    const uint8_t tooLong[4] = {0x90, 2, 2, 2};
    hosted->addMidi(0, 2, tooLong, 4);
    hosted->addMidi(0, 3, {0x10, 3, 3});  // no status byte
    // On x86 the word lies in memory as 0x93, 0x7F, 0x7F, 0, so it would pass for a note on
    // channel 4 if the atom's type were not looked at.
    const uint32_t word = 0x7F7F93;
    hosted->addAtom(0, 4, probe_->map().map("urn:probe:not-midi"), &word, sizeof word);
    hosted->run(64);
    expectHeld(*hosted, 1, 64, decoderValues({0x90, 1, 1}));
}

// An event must lie whole within the sequence's size, header and body: one that reaches past it
// ends the sequence, and nothing past the size is read.
TEST_P(RunTest, AnEventReachingPastTheSequenceIsNotRead) {
    const struct {
        const char* name;
        uint32_t cut;  // bytes taken off the size: the last event is 24 (16 of header, 3 of body)
    } kCuts[] = {{"the body past the end", 8}, {"half the header past the end", 16}};
    for (const auto& cut : kCuts) {
        SCOPED_TRACE(cut.name);
        Hosted hosted = decoder();
        hosted->addMidi(0, 1, {0x90, 1, 1});
        hosted->addMidi(0, 2, {0x91, 2, 2});
        hosted->shortenInput(0, cut.cut);
        hosted->run(64);
        expectHeld(*hosted, 1, 64, decoderValues({0x90, 1, 1}));
    }
}

// Ardour 7 leaves the unit of an input sequence as its buffer last held it: only beats, which
// have no frame to place an event at, make the plug-in pass a sequence by.
TEST_P(RunTest, ASequenceInAnyUnitButBeatsIsReadInFrames) {
    const struct {
        const char* unit;
        bool read;
    } kUnits[] = {{"", true},
                  {LV2_ATOM__frameTime, true},
                  {"urn:probe:stray-unit", true},
                  {LV2_ATOM__beatTime, false}};
    for (const auto& unit : kUnits) {
        SCOPED_TRACE(*unit.unit != '\0' ? unit.unit : "no unit");
        // A fresh instance for each unit, so that a sequence passed by shows the starting values
        // and not those of the case before.
        Hosted hosted = decoder();
        hosted->addMidi(0, 2, {0x91, 1, 1});
        hosted->setInputUnit(0, *unit.unit != '\0' ? probe_->map().map(unit.unit) : 0);
        hosted->run(64);
        const std::array<float, 5> untouched{};  // as the module starts, before any message
        expectHeld(*hosted, 2, 64, unit.read ? decoderValues({0x91, 1, 1}) : untouched);
    }
}

TEST_P(RunTest, AnUnconnectedOutputIsSkipped) {
    Hosted hosted = decoder();
    // disconnect counts all ports of the module, while signalOut and framesOtherThan count signal
    // outputs alone, so this 4 is not the output 4 checked below.
    hosted->disconnect(4);  // output 1, "Status"
    hosted->addMidi(0, 0, {0x91, 1, 1});
    hosted->run(64);
    const std::array<float, 5> values = decoderValues({0x91, 1, 1});
    // The host's buffers hold -1 until something is written to them, which tells an output left
    // alone from one set to silence.
    EXPECT_EQ(framesOtherThan(*hosted, 1, 0, 64, -1.0f), "");  // untouched
    EXPECT_EQ(framesOtherThan(*hosted, 0, 0, 64, values[0]), "");
    EXPECT_EQ(framesOtherThan(*hosted, 4, 0, 64, values[4]), "");
}

// The message given to the empty run is not checked for afterwards; only the one at frame 3 of the
// next run is.
TEST_P(RunTest, ARunOfNoFramesWritesNothingAndTheNextPlays) {
    Hosted hosted = decoder();
    hosted->addMidi(0, 0, {0x91, 1, 1});
    hosted->run(0);
    EXPECT_EQ(framesOtherThan(*hosted, 0, 0, 64, -1.0f), "");
    hosted->clearMidi();
    hosted->addMidi(0, 3, {0x91, 2, 2});
    hosted->run(64);
    expectHeld(*hosted, 3, 64, decoderValues({0x91, 2, 2}));
}

INSTANTIATE_TEST_SUITE_P(Helpers, RunTest, ::testing::Values(Helper::fake, Helper::real),
                         [](const auto& info) { return std::string(helperName(info.param)); });

// The fake helper's module has what the decoder lacks: two MIDI inputs, a MIDI output that echoes
// every message, and a signal input carried to output 5.
class EchoTest : public ::testing::Test {
  protected:
    void SetUp() override {
        using bridge::PortKind;
        bridge::ModuleFile module;
        module.uri = "urn:probe:echo";
        module.library = probe_.bundle().library();
        module.ports = {{PortKind::midiInput, 0},  {PortKind::midiInput, 1},
                        {PortKind::midiOutput, 0}, {PortKind::signalInput, 0},
                        {PortKind::control, 0},    {PortKind::control, 1}};
        for (uint32_t o = 0; o < 6; ++o) {
            // Outputs 0 to 4 are numbered as the decoder's are, and output 5 carries the signal
            // input.
            module.ports.push_back({PortKind::signalOutput, o});
        }
        module_ = probe_.bundle().add("echo", module);
    }
    BridgeProbe probe_{Helper::fake};
    bridge::ModuleFile module_;
};

// Input 1 is filled before input 0, so the order of the calls cannot pass for port order. Frame
// 9000 falls in the second piece, 808 frames in, so the merge and the frame numbers are checked
// there too.
TEST_F(EchoTest, InputsMergeInFrameOrderAndEqualFramesInPortOrder) {
    Hosted hosted = probe_.host(module_);
    hosted->addMidi(1, 3, {0x91, 1, 1});
    hosted->addMidi(1, 9000, {0x91, 2, 2});
    hosted->addMidi(0, 3, {0x90, 3, 3});
    hosted->addMidi(0, 5, {0x90, 4, 4});
    hosted->addMidi(0, 9000, {0x90, 5, 5});
    hosted->run(10000);
    const std::vector<Midi> expected = {{3, {0x90, 3, 3}},
                                        {3, {0x91, 1, 1}},
                                        {5, {0x90, 4, 4}},
                                        {9000, {0x90, 5, 5}},
                                        {9000, {0x91, 2, 2}}};
    EXPECT_EQ(hosted->midiOut(0), expected);
}

TEST_F(EchoTest, OutputBeyondTheHostsCapacityIsDropped) {
    Hosted hosted = probe_.host(module_);
    for (uint32_t e = 0; e < 100; ++e) {
        hosted->addMidi(0, e, {0x90, static_cast<uint8_t>(e), 1});
    }
    // The sequence's header and body, then three events of 24 bytes each (16 and 3, padded),
    // and 8 bytes spare.
    hosted->setOutputCapacity(sizeof(LV2_Atom_Sequence) + 3 * 24 + 8);
    hosted->run(256);
    const std::vector<Midi> out = hosted->midiOut(0);
    ASSERT_EQ(out.size(), 3U);
    EXPECT_EQ(out[2], (Midi{2, {0x90, 2, 1}}));
}

// A run of no frames has no frame to play its MIDI at: the next run plays it at its frame 0.
TEST_F(EchoTest, ARunOfNoFramesKeepsItsMidiForTheNextRun) {
    Hosted hosted = probe_.host(module_);
    hosted->addMidi(0, 0, {0x90, 1, 1});
    hosted->addMidi(1, 5, {0x91, 2, 2});
    hosted->run(0);
    EXPECT_TRUE(hosted->midiOut(0).empty());
    hosted->clearMidi();
    hosted->addMidi(0, 2, {0x92, 3, 3});
    hosted->run(64);
    const std::vector<Midi> expected = {{0, {0x90, 1, 1}}, {0, {0x91, 2, 2}}, {2, {0x92, 3, 3}}};
    EXPECT_EQ(hosted->midiOut(0), expected);
}

// MIDI the bridge cannot carry is counted and written to the host's log, off the real-time
// thread: input past what a piece carries, output past the host's buffer.
TEST(MidiLossTest, WhatDoesNotFitIsALineInTheLog) {
    const struct {
        const char* name;
        uint32_t messages;
        uint32_t capacity;  // of the host's output sequence
        const char* line;
    } kCases[] = {
        {"input past a piece", 2100, ProbeInstance::kSequenceBytes,
         "52 coming in past the 2048 a piece carries"},
        {"output past the host's buffer", 100, sizeof(LV2_Atom_Sequence) + 3 * 24,
         "97 going out past the room of the host's buffer"},
    };
    for (const auto& loss : kCases) {
        SCOPED_TRACE(loss.name);
        BridgeProbe probe(Helper::fake);
        Hosted hosted = probe.host(probe.addEcho("echo"));
        for (uint32_t m = 0; m < loss.messages; ++m) {
            hosted->addMidi(0, m, {0x90, static_cast<uint8_t>(m & 0x7F), 1});
        }
        hosted->setOutputCapacity(loss.capacity);
        hosted->run(4096);
        const std::vector<std::string> lines =
            probe.awaitLines({"urn:probe:echo (instance ", "MIDI messages dropped", loss.line});
        EXPECT_EQ(lines.size(), 1U);
    }
}

TEST_F(EchoTest, SignalInputReachesTheHelperInEveryPiece) {
    Hosted hosted = probe_.host(module_);
    for (uint32_t f = 0; f < 20000; ++f) {
        // Each frame has a value of its own, and halves are exact in a float, so a piece read from
        // the wrong offset would show: frame 8192, the first of the second piece, must hold 4096.
        hosted->signalIn(0)[f] = static_cast<float>(f) * 0.5f;
    }
    hosted->run(20000);
    EXPECT_EQ(std::vector<float>(hosted->signalOut(5), hosted->signalOut(5) + 20000),
              std::vector<float>(hosted->signalIn(0), hosted->signalIn(0) + 20000));
}

}  // namespace
}  // namespace probe
