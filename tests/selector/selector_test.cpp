// Module.so driven through the host library: its texts and pins, the requests it makes and the
// forwarding rule that picks the one input whose messages reach "MIDI Out".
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
using test_support::request;

constexpr int32_t kSelectPin = 0;
constexpr int32_t kMidiOutPin = 1;

// The first call loads the library and later calls return that same result, null included, so
// tests assert the pointer before use. The static owner lives until the process exits, which keeps
// the raw pointer valid from one test to the next.
const ModuleLibrary* selectorLibrary() {
    static const std::unique_ptr<ModuleLibrary> library =
        test_support::loadOrFail(host::selectorLibrary());
    return library.get();
}

HostOptions options(int32_t pinCount = -1, bool withCallback = true) {
    return test_support::hostOptions(pinCount, withCallback);
}

class Selector : public ::testing::Test {
  protected:
    void create(HostOptions hostOptions = options()) {
        // ASSERT_* can only be used in a function returning void, so the new instance goes into
        // the member `host` instead of being returned. Another call replaces the host of the
        // previous round.
        ASSERT_NE(selectorLibrary(), nullptr);
        std::string error;
        host = HostInstance::create(*selectorLibrary(), hostOptions, &error);
        ASSERT_NE(host, nullptr) << error;
    }
    void start(HostOptions hostOptions = options()) {
        create(hostOptions);
        host->open();
    }

    // Belongs to the current host: expected requests carry this address, so they have to be built
    // after create() and not kept across another one.
    const ModuleRecord* record() const { return host->record(); }
    std::vector<HostRequest> sleepRequest() const { return {request(record(), HostOpcode::sleep)}; }

    // Stores Select the way the host does, through the address its description gives, without
    // the status event that would follow.
    void storeSelect(int16_t value) {
        PinDescription description;
        ASSERT_TRUE(host->describePin(kSelectPin, &description));
        std::memcpy(description.variable, &value, sizeof value);
    }

    // The requests that one MIDI event makes.
    std::vector<HostRequest> midi(int32_t timeStamp, int32_t message, int32_t value2) {
        // An emptied log makes the result this event's alone; an empty result then means that the
        // message was dropped.
        host->clearRequests();
        host->sendMidi(timeStamp, message, value2);
        return host->requests();
    }
    // The message word and the time stamp are expected back unchanged, the time stamp in the
    // pointer argument. The input number that chose the message is not part of the request.
    std::vector<HostRequest> forwarded(int32_t timeStamp, int32_t message) const {
        return {request(record(), HostOpcode::sendMidi, kMidiOutPin, message, timeStamp)};
    }

    std::unique_ptr<HostInstance> host;
};

// ---- Texts and pins ----

TEST(SelectorLibrary, TextsAndRecordMagic) {
    ASSERT_NE(selectorLibrary(), nullptr);
    ModuleProperties properties{};
    ASSERT_EQ(selectorLibrary()->getModuleProperties(0, &properties), 1);
    EXPECT_STREQ(properties.name, "Quib_Oskrel");
    EXPECT_STREQ(properties.identifier, "Quib_Oskrel 1.2+");

    // "Quib_Oskrel v1.2\n", a rights line, a line feed, then web address <tab> e-mail address.
    const std::string about = properties.about;
    const std::string title = "Quib_Oskrel v1.2\n";
    ASSERT_EQ(about.compare(0, title.size(), title), 0) << about;
    const size_t lineFeed = about.find('\n', title.size());
    ASSERT_NE(lineFeed, std::string::npos) << about;
    // The search began at title.size(), so an empty rights line would put the line feed exactly
    // there.
    EXPECT_GT(lineFeed, title.size()) << "no rights line";
    const std::string last = about.substr(lineFeed + 1);
    EXPECT_EQ(last.find('\n'), std::string::npos) << about;
    const size_t tab = last.find('\t');
    ASSERT_NE(tab, std::string::npos) << about;
    EXPECT_EQ(last.find('\t', tab + 1), std::string::npos) << about;
    EXPECT_NE(last.substr(0, tab).find(".example.org"), std::string::npos) << last;
    EXPECT_NE(last.substr(tab + 1).find("@"), std::string::npos) << last;
    EXPECT_NE(last.substr(tab + 1).find("example.org"), std::string::npos) << last;

    auto host = HostInstance::create(*selectorLibrary(), options());
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host->record()->magic, 0x08518B0Fu);
}

// Each description writes exactly the fields its pin has; the rest keep the caller's pattern.
TEST(SelectorLibrary, DescribesThreePinsWritingOnlyTheirFields) {
    ASSERT_NE(selectorLibrary(), nullptr);
    auto host = HostInstance::create(*selectorLibrary(), options());
    ASSERT_NE(host, nullptr);
    // Each word has a different pattern, so a word moved into another's place is noticed as well
    // as one overwritten.
    const std::array<uint32_t, 8> sentinel = {0xA5A50000u, 0xA5A50001u, 0xA5A50002u, 0xA5A50003u,
                                              0xA5A50004u, 0xA5A50005u, 0xA5A50006u, 0xA5A50007u};
    // Refills the pattern before each call, so that what one pin's description wrote cannot mix
    // with the next. The result is 1 for a pin described and 0 for an index refused.
    auto describe = [&](int32_t index, PinDescription* description) {
        *description = test_support::patternedDescription(sentinel);
        return host->dispatch(DispatchOpcode::getPinProperties, index, 0, description);
    };
    auto word = test_support::descriptionWord;

    PinDescription select;
    ASSERT_EQ(describe(0, &select), 1);
    EXPECT_NE(select.variable, nullptr);
    EXPECT_EQ(select.direction, PinDirection::Input);
    EXPECT_EQ(select.dataType, PinDataType::Int16);
    EXPECT_STREQ(select.name, "Select");
    EXPECT_STREQ(select.defaultText, "1");
    EXPECT_STREQ(select.listText, "range: 0,99");
    EXPECT_EQ(word(select, 6), sentinel[6]);
    EXPECT_EQ(word(select, 7), sentinel[7]);

    PinDescription out;
    ASSERT_EQ(describe(1, &out), 1);
    EXPECT_EQ(out.variable, nullptr);
    EXPECT_EQ(out.direction, PinDirection::Output);
    EXPECT_EQ(out.dataType, PinDataType::Midi);
    EXPECT_STREQ(out.name, "MIDI Out");
    for (size_t field : {4, 5, 6, 7}) {
        EXPECT_EQ(word(out, field), sentinel[field]) << "word " << field;
    }

    PinDescription in;
    ASSERT_EQ(describe(2, &in), 1);
    EXPECT_EQ(in.variable, nullptr);
    EXPECT_EQ(in.direction, PinDirection::Input);
    EXPECT_EQ(in.dataType, PinDataType::Midi);
    EXPECT_STREQ(in.name, "MIDI In");
    EXPECT_EQ(in.flags, 72u);
    // Word 6 is absent from this list because this pin, unlike the other two, writes it: it holds
    // the flags checked above.
    for (size_t field : {4, 5, 7}) {
        EXPECT_EQ(word(in, field), sentinel[field]) << "word " << field;
    }

    // Indexes on both sides of the described 0 to 2 return 0, and comparing all 32 bytes shows
    // that a refused call writes nothing.
    for (int32_t index : {3, 4, -1, -32768}) {
        PinDescription description;
        EXPECT_EQ(describe(index, &description), 0) << index;
        EXPECT_EQ(std::memcmp(&description, sentinel.data(), sizeof description), 0) << index;
    }
}

// ---- Open, process, status events ----

// "Select", "MIDI Out" and n - 2 "MIDI In" without storage: open asks for nothing but the count
// and the routine change, every one of the n pins takes a status event, and every input reaches
// "MIDI Out" when Select names it.
TEST_F(Selector, BuildsOnePinPerHostPin) {
    for (int32_t pinCount : {3, 5, 300}) {
        SCOPED_TRACE("pin count " + std::to_string(pinCount));
        start(options(pinCount));
        EXPECT_EQ(host->requests(), (std::vector<HostRequest>{
                                        request(record(), HostOpcode::getTotalPinCount),
                                        request(record(), HostOpcode::processFunctionChanged)}));
        for (int32_t pin = 0; pin < pinCount; ++pin) {
            host->clearRequests();
            host->sendPinStatus(pin, static_cast<int32_t>(PinStatus::Changed));
            ASSERT_EQ(host->requests(), sleepRequest()) << "pin " << pin;
        }
        // Inputs count from 0 and Select from 1. With 300 pins there are 298 inputs, and the last,
        // 297, is reached by Select 298, though the pin's own text gives a range that ends at 99.
        for (int32_t input = 0; input < pinCount - 2; ++input) {
            storeSelect(static_cast<int16_t>(input + 1));
            // Message, time stamp and input change together on each round, so a request repeating
            // the previous event cannot match.
            const int32_t message = 0x00403C90 + input;
            ASSERT_EQ(midi(input, message, input), forwarded(input, message)) << "input " << input;
        }
    }
}

TEST_F(Selector, ProcessAndEveryStatusChangeAskOnlyForSleep) {
    start(options(5));
    host->clearRequests();
    host->process();
    EXPECT_EQ(host->requests(), sleepRequest());
    for (int32_t pin = 0; pin < 5; ++pin) {
        for (int32_t status : {0, 1, 2, 9}) {
            host->clearRequests();
            host->sendPinStatus(pin, status);
            EXPECT_EQ(host->requests(), sleepRequest()) << "pin " << pin << " status " << status;
        }
    }
    host->clearRequests();
    host->setParameter(kSelectPin, 3);
    EXPECT_EQ(host->requests(), sleepRequest());
}

// ---- The forwarding rule ----

TEST_F(Selector, ForwardsOnlyTheInputThatSelectNames) {
    start(options(5));
    struct Case {
        int16_t select;
        uint32_t value2;  // the input in the low 16 bits; the upper ones are not read
        bool forwarded;
    };
    // The rows fit one rule: take the low 16 bits of value2 as unsigned, add 1 in 32 bits and
    // compare with Select. For Select 3 and 0x0002, 2 + 1 is 3 and the message passes. For Select
    // 0 and 0xFFFF the sum is 65536, where a 16-bit sum would wrap to 0 and match. For Select
    // -32767 and 0x8000 it is 32769, where a signed reading would give -32767 and match.
    // 0xABCD0000 counts as input 0, so Select 1 passes it.
    const Case kCases[] = {
        {1, 0x00000000u, true},       {1, 0x00000001u, false},      {2, 0x00000001u, true},
        {3, 0x00000002u, true},       {3, 0x00000001u, false},      {3, 0x00000003u, false},
        {99, 0x00000062u, true},      {99, 0x00000063u, false},     {32767, 0x00007FFEu, true},
        {32767, 0x00007FFFu, false},  // 32767 + 1 is 32768 in 32 bits
        {0, 0x00000000u, false},      {0, 0x0000FFFFu, false},      {-1, 0x0000FFFEu, false},
        {-32767, 0x00008000u, false}, {-32768, 0x00007FFFu, false}, {1, 0x0000FFFFu, false},
        {1, 0x00008000u, false},      {1, 0xABCD0000u, true},       {1, 0x00010000u, true},
        {2, 0xFFFF0001u, true},       {2, 0x00010002u, false},      {5, 0x7FFF0004u, true},
    };
    // Words with the top bit set, and one with all bits set, check that the message is passed on
    // whole, with no byte masked.
    const std::array<int32_t, 4> kMessages = {0x00403C90, static_cast<int32_t>(0xFF7F01F8u),
                                              static_cast<int32_t>(0x80000000u), -1};
    // Read with the same index as kMessages, so each case sends four events and not sixteen. The
    // extremes check that the time stamp is neither clamped nor scaled.
    const std::array<int32_t, 4> kTimeStamps = {0, -5000, INT32_MAX, INT32_MIN};
    for (const Case& test : kCases) {
        storeSelect(test.select);
        for (size_t i = 0; i < kMessages.size(); ++i) {
            // A dropped message leaves the log empty: it does not even ask for sleep, as a status
            // event does.
            const std::vector<HostRequest> expected = test.forwarded
                                                          ? forwarded(kTimeStamps[i], kMessages[i])
                                                          : std::vector<HostRequest>();
            EXPECT_EQ(midi(kTimeStamps[i], kMessages[i], static_cast<int32_t>(test.value2)),
                      expected)
                << "select " << test.select << ", value2 0x" << std::hex << test.value2;
        }
    }
}

// A message before open, or with no "MIDI Out" pin, is dropped.
TEST_F(Selector, DropsMidiWhenThereIsNoMidiOut) {
    create(options(5));
    host->prepare();  // Select 1 stored, not opened
    // Input 0 is the one that Select 1 names, so the drop comes from the missing open and not from
    // the forwarding rule.
    EXPECT_TRUE(midi(0, 0x00403C90, 0).empty());

    for (int32_t pinCount : {0, 1, 2}) {
        SCOPED_TRACE("pin count " + std::to_string(pinCount));
        start(options(pinCount));
        storeSelect(1);
        // With two pins there is a "MIDI Out" but no "MIDI In", and the event for input 0 still
        // goes out: the input number is matched against Select, not against the number of inputs.
        const std::vector<HostRequest> expected =
            pinCount >= 2 ? forwarded(7, 0x00403C90) : std::vector<HostRequest>();
        EXPECT_EQ(midi(7, 0x00403C90, 0), expected);
    }
}

TEST_F(Selector, RunsWithoutAHostCallback) {
    create(options(5, false));
    // Without a callback the routine change cannot show up as a request, so the test compares the
    // record's field before and after open.
    const ModuleRoutine before = record()->processRoutine;
    host->open();
    EXPECT_NE(record()->processRoutine, before);
    host->process();
    // Select 1 with input 0 is forwarded when there is a callback, so this event takes the module
    // to the point where it would make a request.
    storeSelect(1);
    host->sendMidi(0, 0x00403C90, 0);
    host->sendPinStatus(0, 1);
    host->process();
    EXPECT_EQ(host->requestCount(), 0u);
}

// ---- Before the host's first store ----

// Select reads 0 until the host stores it, so every message is dropped; heap words of 2 would
// pass input 1.
TEST(SelectorBeforeTheHostStores, SelectIsZeroAndDropsEverything) {
    ASSERT_NE(selectorLibrary(), nullptr);
    BareHost bare(5);
    ModuleRecord* record = bare.makeOnPatternedHeap(*selectorLibrary(), 0x0002);
    ASSERT_NE(record, nullptr);
    record->dispatcher(record, DispatchOpcode::open, 0, 0, nullptr, 0.0f);
    ASSERT_EQ(bare.requests.size(), 2u);

    bare.requests.clear();
    // -1 reads as 0xFFFF in its low 16 bits, which a 16-bit sum would turn into 0, the very value
    // that Select holds.
    for (int32_t input = -1; input < 4; ++input) {
        ModuleEvent event{0, EventType::midiData, 0x00403C90, input, 0, 0};
        record->eventHandler(record->object, &event);
    }
    EXPECT_TRUE(bare.requests.empty());
    EXPECT_EQ(record->dispatcher(record, DispatchOpcode::close, 0, 0, nullptr, 0.0f), 1);
}

}  // namespace
