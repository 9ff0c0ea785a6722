// quorvel.so driven through the module host library: its texts and pins, the requests it makes, the
// values it writes into the host's blocks, its two filters and its guards against a sloppy host.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/host_instance.h"
#include "tests/support/bare_host.h"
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
using test_support::BareHost;
using test_support::bitsOf;
using test_support::request;

// Volts Combined, Status, Channel, Data 1, Data 2.
constexpr std::array<int32_t, 5> kOutputPins = {3, 4, 5, 6, 7};
constexpr int32_t kStripOutPin = 0;
constexpr int32_t kChannelPin = 1;
// A float no decoding produces, to see which samples a call wrote.
constexpr uint32_t kUnwritten = 0x7F811111u;
constexpr int32_t kFirstClock = 5000;
constexpr int32_t kClockStep = 7;

const ModuleLibrary* decoderLibrary() {
    static const std::unique_ptr<ModuleLibrary> library =
        test_support::loadOrFail(host::decoderLibrary());
    return library.get();
}

// ---- The expected value of an output, from integers alone ----

int bitLength(uint64_t v) {
    int length = 0;
    for (; v != 0; v >>= 1) {
        ++length;
    }
    return length;
}

// v rounded to `bits` significant bits, ties to even, at its own scale.
uint64_t roundToSignificantBits(uint64_t v, int bits) {
    const int drop = bitLength(v) - bits;
    if (drop <= 0) {
        return v;
    }
    uint64_t kept = v >> drop;
    const uint64_t rest = v & ((uint64_t{1} << drop) - 1);
    const uint64_t half = uint64_t{1} << (drop - 1);
    if (rest > half || (rest == half && (kept & 1) != 0)) {
        ++kept;
    }
    return kept << drop;
}

// The bits of n * 0.1f taken in double and rounded to single. 0.1f is 13421773 * 2^-27, so the
// exact product is the integer n * 13421773 (below 2^56) at scale 2^-27; the double product
// rounds it to 53 significant bits, the conversion to 24.
uint32_t expectedBits(uint32_t n) {
    if (n == 0) {
        return 0;
    }
    const uint64_t single =
        roundToSignificantBits(roundToSignificantBits(uint64_t{n} * 13421773u, 53), 24);
    const int length = bitLength(single);
    const uint64_t significand = length >= 24 ? single >> (length - 24) : single << (24 - length);
    const int exponent = length - 1 - 27;
    return static_cast<uint32_t>(exponent + 127) << 23 |
           static_cast<uint32_t>(significand & 0x7FFFFFu);
}

// The five integers a message stands for, in output pin order.
std::array<uint32_t, 5> integersOf(uint32_t word) {
    const uint32_t status = word & 0xF0u;
    const uint32_t channel = status == 0xF0u ? (word & 0x0Fu) : (word & 0x0Fu) + 1;
    return {word, status, channel, (word >> 8) & 0xFFu, (word >> 16) & 0xFFu};
}

std::array<uint32_t, 5> expectedOutputs(uint32_t word) {
    std::array<uint32_t, 5> bits{};
    const std::array<uint32_t, 5> integers = integersOf(word);
    for (size_t i = 0; i < bits.size(); ++i) {
        bits[i] = expectedBits(integers[i]);
    }
    return bits;
}

constexpr std::array<uint32_t, 5> kZeroOutputs = {0, 0, 0, 0, 0};
constexpr std::array<uint32_t, 5> kUnwrittenOutputs = {kUnwritten, kUnwritten, kUnwritten,
                                                       kUnwritten, kUnwritten};

bool isSystem(uint32_t word) {
    return (word & 0xF0u) == 0xF0u;
}
bool isTiming(uint32_t word) {
    const uint32_t status = word & 0xFFu;
    return status == 0xF1 || status == 0xF8 || status == 0xF9 || status == 0xFE;
}

// ---- What the host should see ----

// The twenty requests of one output write for the output pins that exist, the clock answers
// starting at `clock` and moving on by kClockStep.
std::vector<HostRequest> outputWrite(const ModuleRecord* record, int32_t clock,
                                     int32_t pinCount = 8) {
    return test_support::outputWriteRequests(record, clock, kClockStep, kOutputPins, pinCount);
}

HostOptions options(int32_t pinCount = -1, bool withCallback = true) {
    return test_support::hostOptions(pinCount, withCallback, kClockStep);
}

// Samples 0 to `written` - 1 of each existing output block hold their expected bits (every
// sample, by default), the rest are unwritten, and no guard is touched.
::testing::AssertionResult outputsHold(HostInstance& host, const std::array<uint32_t, 5>& bits,
                                       int32_t written = INT32_MAX) {
    for (size_t i = 0; i < kOutputPins.size(); ++i) {
        const host::SampleBlock* block = host.block(kOutputPins[i]);
        for (int32_t sample = 0; block != nullptr && sample < block->samples(); ++sample) {
            const uint32_t expected = sample < written ? bits[i] : kUnwritten;
            if (block->bitsAt(sample) != expected) {
                return ::testing::AssertionFailure()
                       << "pin " << kOutputPins[i] << " sample " << sample << ": 0x" << std::hex
                       << block->bitsAt(sample) << ", expected 0x" << expected;
            }
        }
    }
    if (!host.guardsIntact()) {
        return ::testing::AssertionFailure() << "a write past the end of a block";
    }
    return ::testing::AssertionSuccess();
}

void markOutputsUnwritten(HostInstance& host) {
    test_support::fillOutputBlocks(host, kOutputPins, kUnwritten);
}

// Stores a parameter the way the host does, without the status event that would follow.
void storeParameter(HostInstance& host, int32_t pin, int16_t value) {
    std::memcpy(host.layout().at(static_cast<size_t>(pin)).description.variable, &value,
                sizeof value);
}

void storeBlockAddress(HostInstance& host, int32_t pin, float* address) {
    std::memcpy(host.layout().at(static_cast<size_t>(pin)).description.variable, &address,
                sizeof address);
}

class Decoder : public ::testing::Test {
  protected:
    // Created, prepared with `blockSize`-sample blocks marked unwritten, and opened.
    void start(HostOptions hostOptions = options(), int32_t blockSize = 32) {
        ASSERT_NE(decoderLibrary(), nullptr);
        std::string error;
        host = HostInstance::create(*decoderLibrary(), hostOptions, &error);
        ASSERT_NE(host, nullptr) << error;
        host->prepare();
        host->setBlockSize(blockSize);
        markOutputsUnwritten(*host);
        host->setClock(kFirstClock);
        host->open();
    }

    const ModuleRecord* record() const { return host->record(); }

    // Sends `word` on the MIDI input and checks the answer: the twenty requests and the values
    // in every sample, or, when the word is to be dropped, no request and no sample changed.
    ::testing::AssertionResult midiIs(uint32_t word, bool accepted) {
        markOutputsUnwritten(*host);
        host->clearRequests();
        // The module announces at the event's time stamp, a few samples into the block.
        const int32_t clock = host->clock() + 3;
        host->sendMidi(clock, static_cast<int32_t>(word), 0);
        const std::vector<HostRequest> expected =
            accepted ? outputWrite(record(), clock) : std::vector<HostRequest>();
        if (host->requests() != expected) {
            return ::testing::AssertionFailure()
                   << "word 0x" << std::hex << word << ": " << std::dec << host->requests().size()
                   << " requests, expected " << expected.size();
        }
        return outputsHold(*host, accepted ? expectedOutputs(word) : kUnwrittenOutputs)
               << " (word 0x" << std::hex << word << ")";
    }

    std::unique_ptr<HostInstance> host;
};

// ---- Texts and pins ----

TEST(DecoderLibrary, TextsAndRecordMagic) {
    ASSERT_NE(decoderLibrary(), nullptr);
    ModuleProperties properties{};
    ASSERT_EQ(decoderLibrary()->getModuleProperties(0, &properties), 1);
    EXPECT_STREQ(properties.name, "Zarn Tessik");
    EXPECT_EQ(properties.identifier, properties.name);  // one text, one address

    std::vector<std::string> lines;
    const std::string about = properties.about;
    for (size_t start = 0;;) {
        const size_t end = about.find('\n', start);
        lines.push_back(about.substr(start, end - start));
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    ASSERT_EQ(lines.size(), 14u) << about;
    EXPECT_EQ(lines[0], "Zarn Tessik - v1.0.3");
    EXPECT_FALSE(lines[1].empty());  // author and date
    EXPECT_NE(lines[3].find(".example.org"), std::string::npos) << lines[3];
    EXPECT_NE(lines[5].find("@"), std::string::npos) << lines[5];
    EXPECT_NE(lines[5].find("example.org"), std::string::npos) << lines[5];
    for (size_t empty : {2, 4, 6, 8, 10, 12}) {
        EXPECT_EQ(lines[empty], "") << "line " << empty;
    }
    EXPECT_EQ(lines[7],
              "Converts MIDI to voltage, with an option to strip either realtime or all system "
              "messages, and to monitor one or all MIDI channels.");
    EXPECT_EQ(lines[9],
              "'Int Combined' outputs voltage with all 3 bytes of the MIDI message combined, in "
              "the form 0x00d2d1sc, where d2 = data byte 2, d1 = data byte 1, s = status, and "
              "c = channel.");
    EXPECT_EQ(lines[11],
              "'Channel' out outputs either the channel number (1..16), or 0 for all channels.");
    EXPECT_EQ(lines[13], "Parameter changes reflect in the output immediately.");

    auto host = HostInstance::create(*decoderLibrary(), options());
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host->record()->magic, 0x5EC38B5Fu);
}

// Each description writes exactly the fields its pin has; the rest keep the caller's pattern.
TEST(DecoderLibrary, DescribesEightPinsWritingOnlyTheirFields) {
    ASSERT_NE(decoderLibrary(), nullptr);
    auto host = HostInstance::create(*decoderLibrary(), options());
    ASSERT_NE(host, nullptr);

    struct Pin {
        bool hasVariable;
        PinDirection direction;
        PinDataType dataType;
        const char* name;
        const char* defaultText;  // null: left as the caller set it
        const char* listText;
        uint32_t flags;
    };
    const Pin kPins[] = {
        {true, PinDirection::Input, PinDataType::Int16, "Strip Out ", "1", "None=0,Timing,System",
         0x28400},
        {true, PinDirection::Input, PinDataType::Int16, "Channel", "0",
         "All=0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16", 0x28400},
        {false, PinDirection::Input, PinDataType::Midi, "MIDI", nullptr, nullptr, 0x20000},
        {true, PinDirection::Output, PinDataType::SampleBuffer, "Volts Combined", nullptr, nullptr,
         0x20000},
        {true, PinDirection::Output, PinDataType::SampleBuffer, "Status", nullptr, nullptr,
         0x20000},
        {true, PinDirection::Output, PinDataType::SampleBuffer, "Channel", nullptr, nullptr,
         0x20000},
        {true, PinDirection::Output, PinDataType::SampleBuffer, "Data 1", nullptr, nullptr,
         0x20000},
        {true, PinDirection::Output, PinDataType::SampleBuffer, "Data 2", nullptr, nullptr,
         0x20000},
    };
    const std::array<uint32_t, 8> sentinel = {0xA5A50000u, 0xA5A50001u, 0xA5A50002u, 0xA5A50003u,
                                              0xA5A50004u, 0xA5A50005u, 0xA5A50006u, 0xA5A50007u};
    auto fresh = [&] { return test_support::patternedDescription(sentinel); };
    auto word = test_support::descriptionWord;

    std::vector<PinDescription> described;
    for (int32_t index = 0; index < 8; ++index) {
        SCOPED_TRACE("pin " + std::to_string(index));
        const Pin& pin = kPins[index];
        PinDescription description = fresh();
        ASSERT_EQ(host->dispatch(DispatchOpcode::getPinProperties, index, 0, &description), 1);
        if (pin.hasVariable) {
            EXPECT_NE(description.variable, nullptr);
        } else {
            EXPECT_EQ(word(description, 0), sentinel[0]);
        }
        EXPECT_EQ(description.direction, pin.direction);
        EXPECT_EQ(description.dataType, pin.dataType);
        EXPECT_EQ(std::string(description.name), pin.name);
        if (pin.defaultText != nullptr) {
            EXPECT_STREQ(description.defaultText, pin.defaultText);
            EXPECT_STREQ(description.listText, pin.listText);
        } else {
            EXPECT_EQ(word(description, 4), sentinel[4]);
            EXPECT_EQ(word(description, 5), sentinel[5]);
        }
        EXPECT_EQ(description.flags, pin.flags);
        EXPECT_EQ(description.reserved, sentinel[7]);
        described.push_back(description);
    }
    // The input and the output "Channel" share one text.
    EXPECT_EQ(described[1].name, described[5].name);
    // Seven members of their own.
    for (size_t a : {0, 1, 3, 4, 5, 6, 7}) {
        for (size_t b : {0, 1, 3, 4, 5, 6, 7}) {
            if (a < b) {
                EXPECT_NE(described[a].variable, described[b].variable) << a << " and " << b;
            }
        }
    }

    for (int32_t index : {8, 9, -1, -32768}) {
        PinDescription description = fresh();
        EXPECT_EQ(host->dispatch(DispatchOpcode::getPinProperties, index, 0, &description), 0);
        EXPECT_EQ(std::memcmp(&description, sentinel.data(), sizeof description), 0) << index;
    }
}

// ---- Open, process, status events ----

TEST_F(Decoder, OpenAnnouncesEveryOutputAndZeroesEverySample) {
    start(options(), 100);
    std::vector<HostRequest> expected = {request(record(), HostOpcode::processFunctionChanged),
                                         request(record(), HostOpcode::getTotalPinCount)};
    const std::vector<HostRequest> write = outputWrite(record(), kFirstClock);
    expected.insert(expected.end(), write.begin(), write.end());
    EXPECT_EQ(host->requests(), expected);
    EXPECT_TRUE(outputsHold(*host, kZeroOutputs));

    host->clearRequests();
    host->process();
    EXPECT_EQ(host->requests(), std::vector<HostRequest>{request(record(), HostOpcode::sleep)});
}

TEST_F(Decoder, AStatusEventOnAnyPinZeroesAllOutputs) {
    start();
    for (int32_t pin = 0; pin < 8; ++pin) {
        for (int32_t status : {0, 1, 2, 9}) {
            SCOPED_TRACE("pin " + std::to_string(pin) + " status " + std::to_string(status));
            ASSERT_TRUE(midiIs(0x00403C90u, true));
            host->clearRequests();
            const int32_t clock = host->clock();
            host->sendPinStatus(pin, status);
            EXPECT_EQ(host->requests(), outputWrite(record(), clock));
            EXPECT_TRUE(outputsHold(*host, kZeroOutputs));
        }
    }
}

// ---- Values ----

// Each value is the float nearest to the double product, which is not always the float nearest
// to the decimal: 144 * 0.1f gives 0x41666667, one above 14.4f.
TEST_F(Decoder, WorkedExamples) {
    start();
    storeParameter(*host, kStripOutPin, 0);
    struct Example {
        uint32_t word;
        std::array<uint32_t, 5> integers;  // Combined, Status, Channel, Data 1, Data 2
        std::array<double, 5> values;
    };
    const Example kExamples[] = {
        // note-on, channel 1, key 60, velocity 64
        {0x00403C90u, {4209808, 144, 1, 60, 64}, {420980.8, 14.4, 0.1, 6.0, 6.4}},
        // timing clock
        {0x000000F8u, {248, 240, 8, 0, 0}, {24.8, 24.0, 0.8, 0.0, 0.0}},
        // no status bit: a channel message on channel 13
        {0x0000003Cu, {60, 48, 13, 0, 0}, {6.0, 4.8, 1.3, 0.0, 0.0}},
        // a top byte of 1 adds 2^24 before scaling
        {0x01403C90u, {16777216 + 4209808, 144, 1, 60, 64}, {2098702.4, 14.4, 0.1, 6.0, 6.4}},
    };
    for (const Example& example : kExamples) {
        SCOPED_TRACE(::testing::Message() << "word 0x" << std::hex << example.word);
        std::array<uint32_t, 5> bits{};
        for (size_t i = 0; i < bits.size(); ++i) {
            bits[i] = expectedBits(example.integers[i]);
            float value;
            std::memcpy(&value, &bits[i], sizeof value);
            EXPECT_NEAR(value, example.values[i], 1e-6 * (1.0 + example.values[i]));
        }
        markOutputsUnwritten(*host);
        host->sendMidi(0, static_cast<int32_t>(example.word), 0);
        EXPECT_TRUE(outputsHold(*host, bits));
    }
    EXPECT_EQ(expectedBits(144), 0x41666667u);
}

// Words with a non-zero top byte, where a product taken in single precision often differs.
TEST_F(Decoder, EveryOutputIsTheDoubleProductRoundedOnceToSingle) {
    start(options(), 4);
    storeParameter(*host, kStripOutPin, 0);
    uint32_t state = 0x2545F491u;
    int singleProductDiffers = 0;
    constexpr int kWords = 4000;
    for (int i = 0; i < kWords; ++i) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        const uint32_t word = (state >> 24) == 0 ? state | 0x80000000u : state;
        if (bitsOf(static_cast<float>(word) * 0.1f) != expectedBits(word)) {
            ++singleProductDiffers;
        }
        ASSERT_TRUE(midiIs(word, true));
    }
    // The table tells the two products apart, or it would prove nothing.
    EXPECT_GT(singleProductDiffers, kWords / 10);
}

// ---- Filters ----

TEST_F(Decoder, StripOutDropsTimingOrSystemMessages) {
    start();
    std::vector<uint32_t> words = {0x00403C90u, 0x0000003Cu, 0x00000080u};
    for (uint32_t status = 0xF0; status <= 0xFF; ++status) {
        words.push_back(0x00221100u | status);
    }
    for (int16_t stripOut : {0, 1, 2, 3, -1, 32767, -32768}) {
        storeParameter(*host, kStripOutPin, stripOut);
        for (uint32_t word : words) {
            const bool dropped =
                (stripOut == 1 && isTiming(word)) || (stripOut == 2 && isSystem(word));
            EXPECT_TRUE(midiIs(word, !dropped)) << "stripOut " << stripOut;
        }
    }
}

TEST_F(Decoder, ChannelWatchesOneChannelOrAll) {
    start();
    storeParameter(*host, kStripOutPin, 0);
    std::vector<uint32_t> words = {0x0000003Cu, 0x0000000Bu, 0x000000F0u, 0x000000F8u, 0x00007FFFu};
    for (uint32_t nibble = 0; nibble < 16; ++nibble) {
        words.push_back(0x00403C90u | nibble);
        words.push_back(0x00007FB0u | nibble);
    }
    std::vector<int16_t> channels = {17, -1, 32767, -32768};
    for (int16_t channel = 0; channel <= 16; ++channel) {
        channels.push_back(channel);
    }
    for (int16_t channel : channels) {
        storeParameter(*host, kChannelPin, channel);
        for (uint32_t word : words) {
            const bool passes = isSystem(word) || channel == 0 ||
                                static_cast<uint32_t>(channel) == integersOf(word)[2];
            EXPECT_TRUE(midiIs(word, passes)) << "channel " << channel;
        }
    }
}

TEST_F(Decoder, TheSameMessageTwiceIsWrittenTwice) {
    start();
    EXPECT_TRUE(midiIs(0x00403C90u, true));
    EXPECT_TRUE(midiIs(0x00403C90u, true));
}

// ---- Blocks and pins the host may not have given ----

// What a host does to the block size after open: `replace` gives the outputs new blocks of the
// new size and sends setBlockSize; `announce` sends only the command, the blocks staying as they
// are; `reopen` sends open again.
struct BlockSizeStep {
    enum Kind { replace, announce, reopen } kind;
    int32_t samples;
};

struct BlockSizeCase {
    const char* name;
    int32_t sizeAtOpen;
    std::vector<BlockSizeStep> steps;
    // Samples each output block holds the message in afterwards; the rest stay unwritten.
    int32_t written;
};

// Each fill writes the smaller of the size taken at open and the host's current size: a shrunk
// block is never overrun, nor is a block the host kept when it announced a larger size. A
// re-open takes the size of that moment.
TEST_F(Decoder, FillsTheSmallerOfTheSizeAtOpenAndTheCurrentSize) {
    using Step = BlockSizeStep;
    const BlockSizeCase cases[] = {
        {"shrunk", 64, {{Step::replace, 16}}, 16},
        {"shrunk to one sample", 64, {{Step::replace, 1}}, 1},
        {"grown, blocks kept", 64, {{Step::announce, 4096}}, 64},
        {"grown, blocks replaced by larger ones", 64, {{Step::replace, 300}}, 64},
        {"zero", 64, {{Step::replace, 0}}, 0},
        {"negative", 64, {{Step::announce, -5}}, 0},
        {"zero, then blocks of half the size at open",
         64,
         {{Step::replace, 0}, {Step::replace, 32}},
         32},
        {"grown, then re-opened", 64, {{Step::replace, 300}, {Step::reopen, 0}}, 300},
        {"shrunk and re-opened, then grown with the small blocks kept",
         64,
         {{Step::replace, 16}, {Step::reopen, 0}, {Step::announce, 64}},
         16},
        {"re-opened with zero, then grown",
         64,
         {{Step::replace, 0}, {Step::reopen, 0}, {Step::replace, 32}},
         0},
    };
    // Guards long enough to catch an overrun by the largest size here instead of crashing.
    HostOptions guarded = options();
    guarded.guardSamples = 4096;
    for (const BlockSizeCase& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        start(guarded, testCase.sizeAtOpen);
        for (const BlockSizeStep& step : testCase.steps) {
            switch (step.kind) {
                case Step::replace:
                    host->setBlockSize(step.samples);
                    break;
                case Step::announce:
                    host->dispatch(DispatchOpcode::setBlockSize, 0, step.samples);
                    break;
                case Step::reopen:
                    host->open();
                    break;
            }
        }
        markOutputsUnwritten(*host);
        host->clearRequests();
        // The module announces at the event's time stamp, a few samples into the block.
        const int32_t clock = host->clock() + 3;
        host->sendMidi(clock, 0x00403C91, 0);
        EXPECT_EQ(host->requests(), outputWrite(record(), clock));
        EXPECT_TRUE(outputsHold(*host, expectedOutputs(0x00403C91u), testCase.written));
    }
}

TEST_F(Decoder, SkipsABlockWhoseAddressIsNull) {
    for (int32_t nullPin : kOutputPins) {
        SCOPED_TRACE("null block on pin " + std::to_string(nullPin));
        ASSERT_NE(decoderLibrary(), nullptr);
        host = HostInstance::create(*decoderLibrary(), options());
        ASSERT_NE(host, nullptr);
        host->prepare();
        storeBlockAddress(*host, nullPin, nullptr);
        host->setClock(kFirstClock);
        host->open();
        EXPECT_EQ(host->requests().size(), 22u);

        markOutputsUnwritten(*host);
        host->clearRequests();
        // The module announces at the event's time stamp, a few samples into the block.
        const int32_t clock = host->clock() + 3;
        host->sendMidi(clock, 0x00403C90, 0);
        EXPECT_EQ(host->requests(), outputWrite(record(), clock));
        std::array<uint32_t, 5> bits = expectedOutputs(0x00403C90u);
        bits[static_cast<size_t>(nullPin - kOutputPins[0])] = kUnwritten;
        EXPECT_TRUE(outputsHold(*host, bits));
    }
}

// With fewer than eight pins the missing outputs are skipped; extra pins change nothing.
TEST_F(Decoder, AnnouncesOnlyTheOutputPinsThatExist) {
    for (int32_t pinCount : {0, 1, 3, 4, 6, 7, 12}) {
        SCOPED_TRACE("pin count " + std::to_string(pinCount));
        start(options(pinCount));
        std::vector<HostRequest> expected = {request(record(), HostOpcode::processFunctionChanged),
                                             request(record(), HostOpcode::getTotalPinCount)};
        const std::vector<HostRequest> write = outputWrite(record(), kFirstClock, pinCount);
        expected.insert(expected.end(), write.begin(), write.end());
        EXPECT_EQ(host->requests(), expected);
        EXPECT_TRUE(outputsHold(*host, kZeroOutputs));

        host->clearRequests();
        // The module announces at the event's time stamp, a few samples into the block.
        const int32_t clock = host->clock() + 3;
        host->sendMidi(clock, 0x00403C90, 0);
        EXPECT_EQ(host->requests(), outputWrite(record(), clock, pinCount));
        EXPECT_TRUE(outputsHold(*host, expectedOutputs(0x00403C90u)));
        // After the event the clock is the block's again, whatever the steps during it.
        EXPECT_EQ(host->clock(), clock - 3);
    }
}

// Without a callback there are no pins and no requests, but the blocks are still written.
TEST_F(Decoder, RunsWithoutAHostCallback) {
    start(options(-1, false));
    EXPECT_TRUE(outputsHold(*host, kZeroOutputs));
    host->sendMidi(0, 0x00403C90, 0);
    EXPECT_TRUE(outputsHold(*host, expectedOutputs(0x00403C90u)));
    host->sendPinStatus(3, 1);
    host->process();
    EXPECT_TRUE(outputsHold(*host, expectedOutputs(0x00403C90u)));
    EXPECT_TRUE(host->requests().empty());
}

// ---- Before the host's first store ----

// Strip Out, Channel and the block addresses read 0 until the host stores them: no strip, all
// channels, no block. Heap words of 2 would strip system messages, watch channel 2 and point the
// blocks at 0x00020002.
TEST(DecoderBeforeTheHostStores, StripsNothingWatchesAllChannelsAndWritesNoBlock) {
    ASSERT_NE(decoderLibrary(), nullptr);
    BareHost bare(8);
    ModuleRecord* record = bare.makeOnPatternedHeap(*decoderLibrary(), 0x0002);
    ASSERT_NE(record, nullptr);
    record->dispatcher(record, DispatchOpcode::open, 0, 0, nullptr, 0.0f);
    EXPECT_EQ(bare.requests.size(), 22u);

    for (int32_t word : {0x000000F8, 0x000000F0, 0x00403C90, 0x00403C95}) {
        bare.requests.clear();
        ModuleEvent event{0, EventType::midiData, word, 0, 0, 0};
        record->eventHandler(record->object, &event);
        EXPECT_EQ(bare.requests.size(), 20u) << std::hex << word;
    }
    EXPECT_EQ(record->dispatcher(record, DispatchOpcode::close, 0, 0, nullptr, 0.0f), 1);
}

}  // namespace
