// The example module Note Gate driven through the module host library: its texts and pins, the
// requests it makes, and the gate and pitch it writes for each note, parameter and status.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/host_instance.h"
#include "tests/support/description_words.h"
#include "tests/support/expected_request.h"
#include "tests/support/library_paths.h"
#include "tests/support/load_library.h"
#include "tests/support/output_writes.h"

namespace {

using host::HostInstance;
using host::HostOptions;
using host::HostRequest;
using host::ModuleLibrary;
using test_support::bitsOf;
using test_support::request;

// Indices into the module's pin descriptions, in their order. Index 2 is the MIDI input, which has
// no constant because messages reach it through sendMidi().
constexpr int32_t kChannelPin = 0;
constexpr int32_t kTransposePin = 1;
constexpr int32_t kGatePin = 3;
constexpr int32_t kPitchPin = 4;
// Gate comes before pitch. The expected requests are built from this list and compared in order,
// so swapping the two would change what every output write is expected to announce.
constexpr std::array<int32_t, 2> kOutputPins = {kGatePin, kPitchPin};
// start() sets this clock just before open(), so the first announcement of the opening write is
// expected to carry exactly 9000.
constexpr int32_t kFirstClock = 9000;
constexpr int32_t kClockStep = 3;
// A float the module never writes, to see which samples a call wrote.
constexpr uint32_t kUnwritten = 0x7F811111u;

// Loaded on the first call and kept until the process ends, so the tests share one library. The
// pointer stays owned here; callers check it for null before they use it.
const ModuleLibrary* noteGateLibrary() {
    static const std::unique_ptr<ModuleLibrary> library =
        test_support::loadOrFail(host::libraryPath(NOTE_GATE_LIBRARY));
    return library.get();
}

// Packs a MIDI message with the status in the lowest byte, then key, then velocity. Channels count
// from 1 here and from 0 in the status, and the shifts bind tighter than the ors: noteOn(60) is
// 0x643C90, and on channel 3 it is 0x643C92.
int32_t noteOn(int32_t key, int32_t velocity = 100, int32_t channel = 1) {
    return 0x90 | (channel - 1) | key << 8 | velocity << 16;
}
// Same packing with a fixed release velocity of 64, so noteOff(60) is 0x403C80.
int32_t noteOff(int32_t key, int32_t channel = 1) {
    return 0x80 | (channel - 1) | key << 8 | 64 << 16;
}
// Always on channel 1, as the status has no channel bits added: controller(123) is 0x7BB0.
int32_t controller(int32_t number, int32_t value = 0) {
    return 0xB0 | number << 8 | value << 16;
}

// The pitch output of a key, one per octave from middle C.
float pitchOf(int32_t key) {
    // Key 48 gives -1, key 72 gives 1 and key 73 gives 13/12. The results are compared bit for
    // bit, so the module has to arrive at the same rounded float, not just a close one.
    return static_cast<float>(key - 60) / 12.0f;
}

// One output write: both outputs announced Updating, then both Changed, each announcement with
// a clock of its own, for the output pins the host gave.
std::vector<HostRequest> outputWrite(const ModuleRecord* record, int32_t clock,
                                     int32_t pinCount = 5) {
    // The clock step has to be the one options() gives the host, or the expected clocks drift
    // apart from those in the logged requests.
    return test_support::outputWriteRequests(record, clock, kClockStep, kOutputPins, pinCount);
}

// A pin count of -1 leaves the number to the host, which then gives one pin per description that
// is not skipped.
HostOptions options(int32_t pinCount = -1, bool withCallback = true) {
    return test_support::hostOptions(pinCount, withCallback, kClockStep);
}

// Eight digits with the prefix and the terminator take 11 characters, so the buffer is never cut
// short.
std::string hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

// Each test calls start() first, as there is no host before it. After that, midiGives() drives one
// message at a time and checks the requests and the samples together, while tests of parameters
// and statuses mark, clear and compare by hand.
class NoteGate : public ::testing::Test {
  protected:
    // The order matters. Blocks need their final size before they are marked, since a new size can
    // give an output a new block without the marks. Marks and clock are set before open(), so that
    // the opening write is seen in full and starts from a known clock. The block size at open() is
    // also the most the module fills until it is opened again.
    void start(HostOptions hostOptions = options(), int32_t blockSize = 32) {
        ASSERT_NE(noteGateLibrary(), nullptr);
        std::string error;
        // A test may call start() again. The new instance is made first, then the assignment drops
        // the old one, which closes it.
        host = HostInstance::create(*noteGateLibrary(), hostOptions, &error);
        ASSERT_NE(host, nullptr) << error;
        host->prepare();
        host->setBlockSize(blockSize);
        markUnwritten();
        host->setClock(kFirstClock);
        host->open();
    }

    const ModuleRecord* record() const { return host->record(); }

    // The marking pattern is a NaN, which is unequal even to itself, so marked samples can only be
    // recognized by their bits. Marking again wipes what earlier messages wrote, so each check
    // sees just the latest write.
    void markUnwritten() { test_support::fillOutputBlocks(*host, kOutputPins, kUnwritten); }

    // Every sample of both blocks holds these bits, and no guard is touched.
    ::testing::AssertionResult outputsHoldBits(uint32_t gate, uint32_t pitch) {
        // The gate is checked first, and the first sample that differs ends the check with its pin
        // and position.
        for (auto [pin, bits] : {std::pair{kGatePin, gate}, std::pair{kPitchPin, pitch}}) {
            const host::SampleBlock* block = host->block(pin);
            if (block == nullptr) {
                return ::testing::AssertionFailure() << "no block for pin " << pin;
            }
            // Runs over the host's current block size, not the size the module was opened with, so
            // a write that stops short leaves marked samples and fails here.
            for (int32_t sample = 0; sample < block->samples(); ++sample) {
                // Comparing bits is stricter than comparing floats: -0.0f would not pass for 0.0f,
                // and the NaN pattern can be matched at all.
                if (block->bitsAt(sample) != bits) {
                    return ::testing::AssertionFailure()
                           << "pin " << pin << " sample " << sample << ": "
                           << hex(block->bitsAt(sample)) << ", expected " << hex(bits);
                }
            }
        }
        // The samples may all be right while the module wrote too many of them; only the guards
        // show that.
        if (!host->guardsIntact()) {
            return ::testing::AssertionFailure() << "a write past the end of a block";
        }
        return ::testing::AssertionSuccess();
    }
    ::testing::AssertionResult outputsHold(float gate, float pitch) {
        return outputsHoldBits(bitsOf(gate), bitsOf(pitch));
    }

    // Sends `message` and checks that it wrote both outputs with these values, or, with
    // `writes` false, that it made no request and changed no sample.
    ::testing::AssertionResult midiGives(int32_t message, bool writes, float gate = 0.0f,
                                         float pitch = 0.0f) {
        // Both are reset before sending, so samples and requests left by an earlier step cannot
        // pass as the work of this message.
        markUnwritten();
        host->clearRequests();
        // The module announces at the event's time stamp, a few samples into the block.
        const int32_t clock = host->clock() + 3;
        host->sendMidi(clock, message, 0);
        // For a message that must do nothing the expected list is empty, so even a single stray
        // request fails the check.
        const std::vector<HostRequest> expected =
            writes ? outputWrite(record(), clock) : std::vector<HostRequest>();
        // Compares the whole list, so order, pins and clocks count as well as the number, though
        // the failure text gives just the two sizes.
        if (host->requests() != expected) {
            return ::testing::AssertionFailure()
                   << "message " << hex(static_cast<uint32_t>(message)) << ": "
                   << host->requests().size() << " requests, expected " << expected.size();
        }
        return (writes ? outputsHold(gate, pitch) : outputsHoldBits(kUnwritten, kUnwritten))
               << " (message " << hex(static_cast<uint32_t>(message)) << ")";
    }

    // Null until start(). The block pointers the checks use belong to it and are fetched afresh
    // rather than kept across a size change.
    std::unique_ptr<HostInstance> host;
};

// ---- Texts and pins ----

TEST(NoteGateLibrary, TextsAndRecordMagic) {
    ASSERT_NE(noteGateLibrary(), nullptr);
    ModuleProperties properties{};
    ASSERT_EQ(noteGateLibrary()->getModuleProperties(0, &properties), 1);
    EXPECT_STREQ(properties.name, "Note Gate");
    EXPECT_STREQ(properties.identifier, "Note Gate 1");
    // Searching backwards from position 0 can only match at the very start, so this tests a prefix
    // and leaves the rest of the text free.
    EXPECT_EQ(std::string(properties.about).rfind("Note Gate - v1.0\n", 0), 0u) << properties.about;

    // The record is filled in by creation alone: the instance is neither prepared nor opened
    // before the magic is read.
    auto host = HostInstance::create(*noteGateLibrary(), options());
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host->record()->magic, 0x4E47A7E5u);
}

// Each description writes exactly the fields its pin has; the rest keep the caller's pattern.
TEST(NoteGateLibrary, DescribesFivePinsWritingOnlyTheirFields) {
    ASSERT_NE(noteGateLibrary(), nullptr);
    auto host = HostInstance::create(*noteGateLibrary(), options());
    ASSERT_NE(host, nullptr);
    struct Pin {
        // False for the MIDI input: its description leaves the variable field as the caller had
        // it.
        bool hasVariable;
        PinDirection direction;
        PinDataType dataType;
        const char* name;
        const char* defaultText;  // null: left as the caller set it, and so is the list
        const char* listText;
    };
    // The position in this table is the pin index asked for, so the rows have to stay in the
    // module's order.
    const Pin kPins[] = {
        {true, PinDirection::Input, PinDataType::Int16, "Channel", "0",
         "Omni=0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16"},
        {true, PinDirection::Input, PinDataType::Int16, "Transpose", "0", "range: -24,24"},
        {false, PinDirection::Input, PinDataType::Midi, "MIDI In", nullptr, nullptr},
        {true, PinDirection::Output, PinDataType::SampleBuffer, "Gate", nullptr, nullptr},
        {true, PinDirection::Output, PinDataType::SampleBuffer, "Pitch", nullptr, nullptr},
    };
    // The byte 0xA5 four times over, which is what fresh() leaves in each 32-bit word. A field
    // still holding it was not written.
    constexpr uint32_t kSentinel = 0xA5A5A5A5u;
    auto fresh = [] {
        PinDescription description;
        std::memset(&description, 0xA5, sizeof description);
        return description;
    };
    // Reads a description as numbered 32-bit words. Word 0 is the variable, 4 and 5 are the
    // default and list texts, and 6 holds the flags. An untouched pointer can so be compared
    // without being followed.
    auto word = test_support::descriptionWord;
    std::vector<void*> variables;
    for (int32_t index = 0; index < 5; ++index) {
        SCOPED_TRACE("pin " + std::to_string(index));
        const Pin& pin = kPins[index];
        PinDescription description = fresh();
        ASSERT_EQ(host->dispatch(DispatchOpcode::getPinProperties, index, 0, &description), 1);
        if (pin.hasVariable) {
            EXPECT_NE(description.variable, nullptr);
            variables.push_back(description.variable);
        } else {
            EXPECT_EQ(word(description, 0), kSentinel);
        }
        EXPECT_EQ(description.direction, pin.direction);
        EXPECT_EQ(description.dataType, pin.dataType);
        EXPECT_STREQ(description.name, pin.name);
        if (pin.defaultText != nullptr) {
            EXPECT_STREQ(description.defaultText, pin.defaultText);
            EXPECT_STREQ(description.listText, pin.listText);
        } else {
            EXPECT_EQ(word(description, 4), kSentinel);
            EXPECT_EQ(word(description, 5), kSentinel);
        }
        EXPECT_EQ(word(description, 6), kSentinel);  // no flags of its own
        EXPECT_EQ(word(description, 7), kSentinel);
    }
    // Compares each of the four variables with those after it, six pairs in all. Two pins sharing
    // one variable would overwrite each other's value or block address.
    for (size_t a = 0; a < variables.size(); ++a) {
        for (size_t b = a + 1; b < variables.size(); ++b) {
            EXPECT_NE(variables[a], variables[b]) << a << " and " << b;
        }
    }
    // Valid indices are 0 to 4, so 5 is the first past the end. A refusal returns 0 and must leave
    // the caller's description alone.
    for (int32_t index : {5, 6, -1, -32768}) {
        PinDescription description = fresh();
        EXPECT_EQ(host->dispatch(DispatchOpcode::getPinProperties, index, 0, &description), 0);
        EXPECT_EQ(word(description, 0), kSentinel) << index;
    }
}

// ---- Open and process ----

TEST_F(NoteGate, OpenWritesGateAndPitchZeroAndProcessAsksForSleep) {
    start(options(), 100);
    // The pin count is asked for ahead of the first output write, whose announcements depend on
    // how many pins the host has.
    std::vector<HostRequest> expected = {request(record(), HostOpcode::processFunctionChanged),
                                         request(record(), HostOpcode::getTotalPinCount)};
    const std::vector<HostRequest> write = outputWrite(record(), kFirstClock);
    expected.insert(expected.end(), write.begin(), write.end());
    EXPECT_EQ(host->requests(), expected);
    EXPECT_TRUE(outputsHold(0.0f, 0.0f));

    host->clearRequests();
    host->process();
    // The whole list is compared, so process() asks for sleep once and announces no outputs: the
    // blocks keep what the last event wrote.
    EXPECT_EQ(host->requests(), std::vector<HostRequest>{request(record(), HostOpcode::sleep)});
}

// ---- Notes ----

// Each step: a message, whether it writes the outputs, and the gate and pitch it leaves.
struct Step {
    // Where `writes` is false the two values are ignored and the defaults stand in for them, which
    // is why such steps give only a message.
    int32_t message;
    bool writes;
    float gate = 0.0f;
    float pitch = 0.0f;
};

// The text names the sequence in a failure, and each sequence runs on an instance of its own.
struct Sequence {
    const char* what;
    std::vector<Step> steps;
};

TEST_F(NoteGate, NotesSetGateAndPitchTheLastHeldSounding) {
    // Key 73 follows key 60 in the first sequence because 60 has pitch 0, the same as after
    // open(), so only 73 shows that a release keeps the pitch. In the last sequence the statuses
    // 0xE0, 0xC0 and 0xF8 are not notes, and the final note-on has its fourth byte filled to show
    // that only the lower three count.
    const Sequence kSequences[] = {
        {"a note opens the gate at its pitch, its release closes it and keeps the pitch",
         {{noteOn(60), true, 1.0f, 0.0f},
          {noteOff(60), true, 0.0f, 0.0f},
          {noteOn(73), true, 1.0f, pitchOf(73)},
          {noteOff(73), true, 0.0f, pitchOf(73)}}},
        {"the newest note sounds; releasing it falls back to the one held before",
         {{noteOn(48), true, 1.0f, -1.0f},
          {noteOn(72), true, 1.0f, 1.0f},
          {noteOn(67), true, 1.0f, pitchOf(67)},
          {noteOff(67), true, 1.0f, 1.0f},
          {noteOff(72), true, 1.0f, -1.0f},
          {noteOff(48), true, 0.0f, -1.0f}}},
        {"releasing a held note that is not sounding writes nothing",
         {{noteOn(50), true, 1.0f, pitchOf(50)},
          {noteOn(55), true, 1.0f, pitchOf(55)},
          {noteOff(50), false},
          {noteOff(55), true, 0.0f, pitchOf(55)}}},
        {"a note-on of velocity 0 is a release",
         {{noteOn(64), true, 1.0f, pitchOf(64)}, {noteOn(64, 0), true, 0.0f, pitchOf(64)}}},
        {"a key pressed again moves to the top instead of being held twice",
         {{noteOn(60), true, 1.0f, 0.0f},
          {noteOn(62), true, 1.0f, pitchOf(62)},
          {noteOn(60), true, 1.0f, 0.0f},
          {noteOff(60), true, 1.0f, pitchOf(62)},
          {noteOff(62), true, 0.0f, pitchOf(62)}}},
        {"all notes off and all sound off release every note",
         {{noteOn(60), true, 1.0f, 0.0f},
          {noteOn(65), true, 1.0f, pitchOf(65)},
          {controller(123), true, 0.0f, pitchOf(65)},
          {noteOff(65), false},
          {noteOn(40), true, 1.0f, pitchOf(40)},
          {controller(120), true, 0.0f, pitchOf(40)}}},
        {"a release of a key never pressed, and what is not a note, write nothing",
         {{noteOff(61), false},
          {controller(7, 100), false},
          {0x2000E0, false},
          {0x05C0, false},
          {0xF8, false},
          {noteOn(60, 127) | 0x7F000000, true, 1.0f, 0.0f}}},
    };
    for (const Sequence& sequence : kSequences) {
        SCOPED_TRACE(sequence.what);
        // A fresh instance per sequence, so no note held at the end of one can sound in the next.
        start();
        for (const Step& step : sequence.steps) {
            EXPECT_TRUE(midiGives(step.message, step.writes, step.gate, step.pitch));
        }
    }
}

TEST_F(NoteGate, RemembersTheNewestSixteenHeldNotes) {
    start();
    // Keys 40 to 56 are seventeen notes, one more than the module holds. The last one still
    // sounds, so a full list drops its oldest note rather than refusing the new one.
    for (int32_t key = 40; key <= 56; ++key) {
        ASSERT_TRUE(midiGives(noteOn(key), true, 1.0f, pitchOf(key)));
    }
    // Released from the newest down, each falls back to the key just below: releasing 56 sounds
    // 55, and releasing 42 sounds 41.
    for (int32_t key = 56; key >= 42; --key) {
        ASSERT_TRUE(midiGives(noteOff(key), true, 1.0f, pitchOf(key - 1)));
    }
    // 40, the oldest of seventeen, was forgotten: releasing 41 closes the gate.
    EXPECT_TRUE(midiGives(noteOff(41), true, 0.0f, pitchOf(41)));
    // A forgotten key counts as never pressed, so its release makes no request.
    EXPECT_TRUE(midiGives(noteOff(40), false));
}

// ---- Parameters ----

TEST_F(NoteGate, ChannelListensToOneChannelOrAll) {
    // The channel pin's default of 0 means all channels, so no parameter has to be set for the
    // first loop.
    start();
    for (int32_t channel = 1; channel <= 16; ++channel) {
        SCOPED_TRACE("omni, channel " + std::to_string(channel));
        ASSERT_TRUE(midiGives(noteOn(60, 90, channel), true, 1.0f, 0.0f));
        ASSERT_TRUE(midiGives(noteOff(60, channel), true, 0.0f, 0.0f));
    }
    host->setParameter(kChannelPin, 3);
    // Both neighbours of channel 3 and the two ends of the range. A channel compared from 0
    // instead of 1 would let channel 2 or 4 through.
    for (int32_t channel : {1, 2, 4, 16}) {
        SCOPED_TRACE("channel 3, message on " + std::to_string(channel));
        EXPECT_TRUE(midiGives(noteOn(62, 90, channel), false));
    }
    EXPECT_TRUE(midiGives(noteOn(62, 90, 3), true, 1.0f, pitchOf(62)));
    // Releases are filtered like presses: the same key let go on another channel leaves the note
    // sounding.
    EXPECT_TRUE(midiGives(noteOff(62, 2), false));
    EXPECT_TRUE(midiGives(noteOff(62, 3), true, 0.0f, pitchOf(62)));
}

// A new channel releases what the old one held: its note-offs would never get through.
TEST_F(NoteGate, AChannelChangeReleasesEveryNote) {
    start();
    ASSERT_TRUE(midiGives(noteOn(70), true, 1.0f, pitchOf(70)));
    markUnwritten();
    host->clearRequests();
    // A parameter change has no time stamp of its own, so the announcements start at the host's
    // current clock, not 3 samples later as in midiGives().
    const int32_t clock = host->clock();
    host->setParameter(kChannelPin, 2);
    EXPECT_EQ(host->requests(), outputWrite(record(), clock));
    // The gate closes, but the pitch stays at that of key 70, as after an ordinary release.
    EXPECT_TRUE(outputsHold(0.0f, pitchOf(70)));
}

TEST_F(NoteGate, TransposeMovesThePitchAtOnce) {
    start();
    ASSERT_TRUE(midiGives(noteOn(64), true, 1.0f, pitchOf(64)));
    // Key 64 stays held throughout. Each value replaces the one before rather than adding to it:
    // after 12, the value -24 gives key 40, a pitch of -20/12, not key 52.
    for (int16_t semitones : {12, -24, 24, 7, 0}) {
        SCOPED_TRACE("transpose " + std::to_string(semitones));
        markUnwritten();
        host->clearRequests();
        const int32_t clock = host->clock();
        host->setParameter(kTransposePin, semitones);
        EXPECT_EQ(host->requests(), outputWrite(record(), clock));
        EXPECT_TRUE(outputsHold(1.0f, pitchOf(64 + semitones)));
        // A new note takes the transposition too, and releasing it falls back to 64, still
        // transposed. Each round so ends with only 64 held, as it began.
        EXPECT_TRUE(midiGives(noteOn(60), true, 1.0f, pitchOf(60 + semitones)));
        EXPECT_TRUE(midiGives(noteOff(60), true, 1.0f, pitchOf(64 + semitones)));
    }
}

// A status on the MIDI input or an output, or an Updating on a parameter, is no parameter change.
TEST_F(NoteGate, OtherStatusEventsChangeNothing) {
    start();
    ASSERT_TRUE(midiGives(noteOn(66), true, 1.0f, pitchOf(66)));
    for (int32_t pin = 0; pin < 5; ++pin) {
        // Status 1 on pin 0 or 1 is a real parameter change and is left out below, which leaves 18
        // of the 20 pairs to be ignored.
        for (int32_t status : {0, 1, 2, 9}) {
            const bool parameterChange = pin <= kTransposePin && status == 1;
            if (parameterChange) {
                continue;
            }
            SCOPED_TRACE("pin " + std::to_string(pin) + " status " + std::to_string(status));
            host->clearRequests();
            host->sendPinStatus(pin, status);
            EXPECT_TRUE(host->requests().empty());
        }
    }
    // The blocks are not marked again after the note, so they must still hold its values once all
    // the statuses have been sent.
    EXPECT_TRUE(outputsHold(1.0f, pitchOf(66)));
}

// ---- What the host decides ----

// A smaller size is the host's current one; a larger one may come before the larger blocks do,
// so it is filled only from the next open on.
TEST_F(NoteGate, FillsTheSmallerOfItsSizeAtOpenAndTheHostsCurrentSize) {
    start();  // open with blocks of 32
    // Smaller than the 32 of open(). midiGives() checks the whole block and its guards, so filling
    // 32 samples here would show as a write past the end.
    for (int32_t samples : {1, 7}) {
        SCOPED_TRACE("block of " + std::to_string(samples));
        host->setBlockSize(samples);
        EXPECT_TRUE(midiGives(noteOn(61), true, 1.0f, pitchOf(61)));
        EXPECT_TRUE(midiGives(noteOff(61), true, 0.0f, pitchOf(61)));
    }
    // The size at the latest open(), and so the most samples the module may fill.
    int32_t opened = 32;
    for (int32_t samples : {300, 4096}) {
        SCOPED_TRACE("block of " + std::to_string(samples));
        host->setBlockSize(samples);
        markUnwritten();
        // The time stamp lies before the clock's start and is negative, yet the block is filled
        // from its first sample.
        host->sendMidi(-7, noteOn(61), 0);
        const host::SampleBlock* gate = host->block(kGatePin);
        ASSERT_NE(gate, nullptr);
        for (int32_t sample = 0; sample < samples; ++sample) {
            // With 300 samples after opening at 32, samples 0 to 31 hold the gate and 32 to 299
            // keep the mark. In the next round the border is at 300 of 4096.
            ASSERT_EQ(gate->bitsAt(sample), sample < opened ? bitsOf(1.0f) : kUnwritten)
                << "sample " << sample;
        }
        EXPECT_TRUE(host->guardsIntact());
        // Opening again raises the limit to the new size, so the two checks after it expect the
        // whole block to be filled.
        host->open();
        opened = samples;
        EXPECT_TRUE(midiGives(noteOn(61), true, 1.0f, pitchOf(61)));
        EXPECT_TRUE(midiGives(noteOff(61), true, 0.0f, pitchOf(61)));
    }
}

TEST_F(NoteGate, AnnouncesOnlyTheOutputsThatHavePins) {
    // The gate is pin 3 and the pitch pin 4. Host counts of 0 and 3 so leave both outputs
    // unannounced, and a count of 4 announces the gate alone.
    for (int32_t pinCount : {0, 3, 4}) {
        SCOPED_TRACE("host pins " + std::to_string(pinCount));
        start(options(pinCount));
        host->clearRequests();
        // The module announces at the event's time stamp, a few samples into the block.
        const int32_t clock = host->clock() + 3;
        host->sendMidi(clock, noteOn(60), 0);
        EXPECT_EQ(host->requests(), outputWrite(record(), clock, pinCount));
        EXPECT_TRUE(host->guardsIntact());
    }
}

// With no callback there is no pin table: nothing is announced, the blocks are written all the
// same.
TEST_F(NoteGate, RunsWithoutAHostCallback) {
    start(options(-1, false));
    host->sendMidi(0, noteOn(72), 0);
    EXPECT_TRUE(outputsHold(1.0f, 1.0f));
    // With a callback this would ask for sleep; without one nothing reaches the log.
    host->process();
    EXPECT_TRUE(host->requests().empty());
}

}  // namespace
