// The pin table the base open builds from the host's count and the module's descriptions, and
// the pin operations that talk to the host.
#include <climits>

#include "tests/module_base/layer_host.h"
#include "tests/support/bare_host.h"

namespace layer_test {
namespace {

constexpr int32_t kBufferAddress = op(HostOpcode::getPinBufferAddress);

bool hasOwnStorage(PinDataType type) {
    // The switch is on the number and not on the enumerators, since the tests also pass numbers
    // such as 1000 and -1. The list is kept apart from the module's own rule, so that a change on
    // either side shows as a failure.
    switch (static_cast<int32_t>(type)) {
        case 0:
        case 4:
        case 5:
        case 6:
        case 8:
            return true;
        default:
            return false;
    }
}

// What one table entry must hold. `description` -1 is an entry no description filled.
struct ExpectedPin {
    int32_t description;
    // Set for an entry made by repeating the last description; `description` then still names the
    // one that was repeated.
    bool repeated;
};

// "A" is description 0, "C*" a repeat of description 2, "-" an entry left empty.
std::vector<ExpectedPin> parsePins(const std::vector<const char*>& names) {
    std::vector<ExpectedPin> pins;
    for (const char* name : names) {
        if (name[0] == '-') {
            pins.push_back({-1, false});
        } else {
            // "C*" gives {2, true}, since 'C' - 'A' is 2. For a plain "A" the second character is
            // the terminating zero, so the mark is false and no length check is needed.
            pins.push_back({name[0] - 'A', name[1] == '*'});
        }
    }
    return pins;
}

// Checks every entry of an opened instance against `expected`, and that exactly the pins with
// SampleBuffer storage of their own asked for a buffer address, each once and in table order.
void expectTable(HostInstance& instance, const std::vector<ScriptedPin>& script,
                 const std::vector<ExpectedPin>& expected) {
    const ModuleState state = readState(instance);
    const int32_t count = static_cast<int32_t>(expected.size());
    const PinSnapshot snapshot = readPins(instance, count);
    // These two are fatal because the loop below indexes the snapshot up to `count`.
    ASSERT_EQ(snapshot.tablePresent, 1);
    ASSERT_EQ(snapshot.entries, count);

    // Collected in table order while the entries are checked and compared as a whole at the end,
    // so a missing, extra, doubled or misplaced request fails the test.
    std::vector<HostRequest> bufferRequests;
    for (int32_t i = 0; i < count; ++i) {
        SCOPED_TRACE("pin " + std::to_string(i));
        const PinEntry& entry = snapshot.pins[i];
        if (expected[i].description < 0) {
            EXPECT_EQ(entry.module, nullptr);
            EXPECT_EQ(entry.variable, nullptr);
            EXPECT_EQ(entry.hasPin, 0);
            continue;
        }
        // A repeated entry is looked up under the description it repeats, so its data type is
        // checked against that one.
        const ScriptedPin& from = script[static_cast<size_t>(expected[i].description)];
        EXPECT_EQ(entry.hasPin, 1);
        EXPECT_EQ(entry.module, state.object);
        EXPECT_EQ(entry.index, i);
        EXPECT_EQ(entry.status, 0);
        EXPECT_EQ(entry.dataType, static_cast<int32_t>(from.dataType));
        // Only the first pin of a description may use the module's variable. A repeat gets its own
        // storage even if the description names a variable, as otherwise several pins would share
        // one value.
        if (!expected[i].repeated && from.variable != kNoVariable) {
            EXPECT_EQ(entry.variable, &state.variables[from.variable]);
            EXPECT_EQ(entry.variableIsStorage, 0);
            EXPECT_EQ(entry.storage, 0u);
        } else if (hasOwnStorage(from.dataType)) {
            // For storage of its own, a SampleBuffer entry must hold the address of the host's
            // block for this very pin, while other types start at 0. Only the first kind adds an
            // expected buffer request.
            EXPECT_EQ(entry.variableIsStorage, 1);
            if (from.dataType == PinDataType::SampleBuffer) {
                bufferRequests.push_back(request(instance, kBufferAddress, i));
                // Fatal, because the next line goes through the pointer.
                ASSERT_NE(instance.block(i), nullptr);
                EXPECT_EQ(entry.storage, word(instance.block(i)->data()));
            } else {
                EXPECT_EQ(entry.storage, 0u);
            }
        } else {
            // A type without storage and without a module variable still makes a pin, with hasPin
            // 1 as checked above, but there is nothing for it to point to.
            EXPECT_EQ(entry.variable, nullptr);
        }
    }
    EXPECT_EQ(requestsWith(instance, kBufferAddress), bufferRequests);
}

struct LayoutCase {
    const char* name;
    std::vector<ScriptedPin> script;
    int32_t hostCount;
    // The expected entries in the notation of parsePins, one for each host pin, so the length must
    // equal `hostCount`.
    std::vector<const char*> pins;
    // The description indexes the module is asked for, in order. The walk goes up from 0 until a
    // description is missing or the table has no room for it, then asks once more for the index
    // before that one, to learn whether it repeats. Two descriptions give 0, 1, 2, 1; none at all
    // gives 0, -1.
    std::vector<int32_t> questions;
};

void PrintTo(const LayoutCase& c, std::ostream* out) {
    *out << c.name;
}

class PinTableLayout : public testing::TestWithParam<LayoutCase> {};

TEST_P(PinTableLayout, BuildsTheEntriesFromTheDescriptionsAndTheHostCount) {
    const LayoutCase& c = GetParam();
    // opened() clears the log just before the open, so both the questions and the buffer requests
    // found in it come from building the table.
    const std::unique_ptr<HostInstance> instance = opened(c.script, c.hostCount);
    EXPECT_EQ(askedIndexes(*instance), c.questions);
    // Every question hands in a cleared record.
    for (const HostRequest& question : requestsWith(*instance, reportDescribe)) {
        EXPECT_EQ(question.value, 1) << "index " << question.index;
    }
    expectTable(*instance, c.script, parsePins(c.pins));
}

const ScriptedPin kInt = pin(PinDataType::Int16, 0x20000, 0);
const ScriptedPin kMidi = pin(PinDataType::Midi, 0x20000);
const ScriptedPin kBuffer = pin(PinDataType::SampleBuffer);

std::vector<ScriptedPin> eightPins() {
    std::vector<ScriptedPin> pins;
    // Each description names a variable of its own, so an entry shifted by one place would point
    // to the wrong variable. The SampleBuffer pins among them are bound as well, and therefore no
    // buffer address is requested.
    for (int32_t i = 0; i < 8; ++i) {
        pins.push_back(
            pin(i % 2 == 0 ? PinDataType::Int16 : PinDataType::SampleBuffer, 0x20000, i));
    }
    return pins;
}

// The cases combine three flag bits: 0x400 skips a description, 0x8000 keeps it in spite of that,
// and 0x8 repeats the last one over the remaining pins. So 0x408 takes no pin and repeats nothing,
// while 0x8408 takes one and repeats. A skipped description uses up an index but no entry: with A,
// a skipped B and C on two host pins, C lands in entry 1.
INSTANTIATE_TEST_SUITE_P(
    Walk, PinTableLayout,
    testing::Values(
        LayoutCase{"EightDescriptionsEightPins",
                   eightPins(),
                   8,
                   {"A", "B", "C", "D", "E", "F", "G", "H"},
                   {0, 1, 2, 3, 4, 5, 6, 7, 8, 7}},
        LayoutCase{"SkippedDescriptionTakesNoPin",
                   {kInt, pin(PinDataType::Int16, 0x400, 1), kBuffer},
                   2,
                   {"A", "C"},
                   {0, 1, 2, 3, 2}},
        LayoutCase{"SkipWithKeepTakesAPin",
                   {kInt, pin(PinDataType::Int16, 0x28400, 1), kBuffer},
                   2,
                   {"A", "B"},
                   {0, 1, 2, 1}},
        LayoutCase{"AutoDuplicateFillsTheRest",
                   {kInt, pin(PinDataType::Midi), pin(PinDataType::Midi, 72)},
                   5,
                   {"A", "B", "C", "C*", "C*"},
                   {0, 1, 2, 3, 2}},
        LayoutCase{"AutoDuplicateWithExactlyTheDescribedCount",
                   {kInt, pin(PinDataType::Midi), pin(PinDataType::Midi, 72)},
                   3,
                   {"A", "B", "C"},
                   {0, 1, 2, 3, 2}},
        LayoutCase{
            "FewerHostPinsThanDescriptions", {kInt, kMidi, kBuffer, kMidi}, 1, {"A"}, {0, 1, 0}},
        LayoutCase{"ExtraEntriesStayEmptyWithoutAutoDuplicate",
                   {kInt, kBuffer},
                   5,
                   {"A", "B", "-", "-", "-"},
                   {0, 1, 2, 1}},
        LayoutCase{"SkippedLastDescriptionDoesNotRepeat",
                   {kInt, pin(PinDataType::SampleBuffer, 0x408)},
                   3,
                   {"A", "-", "-"},
                   {0, 1, 2, 1}},
        LayoutCase{"KeptLastDescriptionRepeats",
                   {kInt, pin(PinDataType::SampleBuffer, 0x8408)},
                   4,
                   {"A", "B", "B*", "B*"},
                   {0, 1, 2, 1}},
        LayoutCase{"AutoDuplicateCountsOnlyOnTheLastDescription",
                   {pin(PinDataType::Int16, PinFlagAutoDuplicate, 0), kMidi},
                   4,
                   {"A", "B", "-", "-"},
                   {0, 1, 2, 1}},
        LayoutCase{"AllDescriptionsSkipped",
                   {pin(PinDataType::Int16, 0x400), pin(PinDataType::Int16, 0x400)},
                   2,
                   {"-", "-"},
                   {0, 1, 2, 1}},
        LayoutCase{"SkippedFirstThenRepeatingLast",
                   {pin(PinDataType::Int16, 0x400, 0), pin(PinDataType::SampleBuffer, 0x8, 1)},
                   3,
                   {"B", "B*", "B*"},
                   {0, 1, 2, 1}},
        LayoutCase{"RepeatedPinOwnsStorageThoughTheDescriptionNamesAVariable",
                   {pin(PinDataType::Int16, PinFlagAutoDuplicate, 2)},
                   3,
                   {"A", "A*", "A*"},
                   {0, 1, 0}},
        LayoutCase{"NoDescriptionAtAll", {}, 3, {"-", "-", "-"}, {0, -1}}),
    [](const testing::TestParamInfo<LayoutCase>& info) { return info.param.name; });

class PinStorage : public testing::TestWithParam<int32_t> {};

// A pin with a module variable uses it; one without gets storage of its own by data type, and a
// SampleBuffer pin's storage holds the host's block address, asked once for that pin.
TEST_P(PinStorage, FollowsTheDataTypeOnlyWithoutAModuleVariable) {
    const PinDataType type = static_cast<PinDataType>(GetParam());
    // Entry 0 is bound to variable 5, entry 1 has no variable and entry 2 repeats entry 1. For
    // SampleBuffer this means buffer requests for pins 1 and 2 but not for 0, although all three
    // have the same type.
    const std::vector<ScriptedPin> script = {pin(type, 0, 5), pin(type, PinFlagAutoDuplicate)};
    const std::unique_ptr<HostInstance> instance = opened(script, 3);
    expectTable(*instance, script, parsePins({"A", "B", "B*"}));
    const PinSnapshot snapshot = readPins(*instance, 3);
    if (type == PinDataType::Int16) {
        // Reads the pin's own storage through its variable pointer. The local starts at -1, so the
        // 0 can only come from the copy.
        int16_t value = -1;
        std::memcpy(&value, snapshot.pins[1].variable, sizeof value);
        EXPECT_EQ(value, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(DataTypes, PinStorage,
                         testing::Values(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 1000, -1));

// The module host library never reports a count of zero or less; a host that only answers the count
// does.
using test_support::BareHost;

TEST(PinTableFailures, NoTableForAHostCountOfZeroOrLess) {
    for (int32_t count : {0, -1, INT_MIN}) {
        SCOPED_TRACE("count " + std::to_string(count));
        // Array counts are read through a second instance, because the record under test is driven
        // without the host library.
        const std::unique_ptr<HostInstance> witness = make();
        const int32_t arraysBefore = readState(*witness).liveArrays;
        // The host is handed to makeModule as the callback's data, so it has to outlive the
        // record; the close at the end of the loop body comes before its destruction.
        BareHost host(count);
        ModuleRecord* record = probeLibrary().makeModule(0, 1, &BareHost::callback, &host);
        ASSERT_NE(record, nullptr);
        // With any pins at all the first description would ask for a buffer and the second would
        // repeat, so a count wrongly taken as positive would leave traces.
        std::vector<ScriptedPin> script = {kBuffer, pin(PinDataType::Int16, PinFlagAutoDuplicate)};
        // There is no HostInstance around this record, so the control commands are sent through
        // its dispatcher by hand. The 2 is the length of `script` and must change with it.
        record->dispatcher(record, DispatchOpcode::command12, 2, controlScriptPins, script.data(),
                           0.0f);
        record->dispatcher(record, DispatchOpcode::open, 0, 0, nullptr, 0.0f);

        ModuleState state{};
        record->dispatcher(record, DispatchOpcode::command12, 0, controlReadState, &state, 0.0f);
        EXPECT_EQ(state.pinTable, nullptr);
        EXPECT_EQ(readState(*witness).liveArrays, arraysBefore);
        std::vector<int32_t> asked;
        for (const HostRequest& request : host.requests) {
            EXPECT_NE(request.opcode, HostOpcode::getPinBufferAddress);
            if (opcodeOf(request) == reportDescribe) {
                asked.push_back(request.index);
            }
        }
        // The descriptions are still asked for without a table: index 0 finds no room, and the
        // walk then asks for the one before it, -1.
        EXPECT_EQ(asked, (std::vector<int32_t>{0, -1}));
        // Nothing else closes a record made by hand, so it has to be done here in every round.
        EXPECT_EQ(record->dispatcher(record, DispatchOpcode::close, 0, 0, nullptr, 0.0f), 1);
    }
}

// The host's count may ask for more than can be had; the module then runs without pins.
TEST(PinTableFailures, ATableThatCannotBeAllocatedLeavesNoTableAndNoPins) {
    // Two ways to the same outcome: a count whose table is too large to be had, and a small count
    // whose allocation is made to fail on demand.
    struct Case {
        const char* name;
        int32_t hostCount;
        bool failAllocation;
    };
    for (const Case& c :
         {Case{"count beyond memory", 0x7FFFFFFF, false}, Case{"allocation refused", 3, true}}) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<HostInstance> witness = make();
        const int32_t arraysBefore = readState(*witness).liveArrays;
        const std::unique_ptr<HostInstance> instance = make(hostPins(c.hostCount));
        scriptPins(*instance, {kBuffer, pin(PinDataType::Int16, PinFlagAutoDuplicate)});
        instance->prepare();
        if (c.failAllocation) {
            // Armed as late as possible, after the instance is made and prepared, so that the
            // failure strikes the table that the open builds.
            steer(*instance, controlFailNextTable);
        }
        instance->clearRequests();
        instance->dispatch(DispatchOpcode::open);

        EXPECT_EQ(readState(*instance).pinTable, nullptr);
        EXPECT_TRUE(requestsWith(*instance, kBufferAddress).empty());
        EXPECT_EQ(readState(*witness).liveArrays, arraysBefore);
        instance->clearRequests();
        instance->sendPinStatus(0, static_cast<int32_t>(PinStatus::Changed));
        instance->process();
        // The status change for pin 0 is dropped for want of a table, while processing goes on, so
        // the log holds the process report alone.
        EXPECT_EQ(opcodes(*instance), std::vector<int32_t>{reportProcess});
        EXPECT_EQ(instance->close(), 1);
    }
}

const std::vector<ScriptedPin> kTwoPins = {kInt, pin(PinDataType::Midi, 0x20000)};

TEST(PinOperations, SendStatusNamesThePinAndLeavesItsStatus) {
    const std::unique_ptr<HostInstance> instance = opened(kTwoPins, 2);
    // The pin is put at 2 first. Sending a status to the host must not alter the module's own
    // copy, and with a nonzero start even a sent 0 or 1 would show if it were stored.
    instance->sendPinStatus(1, static_cast<int32_t>(PinStatus::Updating));
    struct Case {
        int32_t clock;
        int32_t status;
    };
    for (const Case& c : {Case{1234, 1}, Case{-5, 2}, Case{0, 0}, Case{INT_MAX, 7}}) {
        instance->clearRequests();
        PinSend send = {c.clock, c.status};
        // The 1 is the pin to send from; `send` carries the clock and the status together, since a
        // control command has just one pointer argument for them.
        steer(*instance, controlSendStatus, 1, &send);
        // The clock reaches the host in the pointer argument as a number in pointer form, so
        // negative and extreme values have to arrive unchanged.
        EXPECT_EQ(instance->requests(),
                  std::vector<HostRequest>{request(*instance, op(HostOpcode::setPinStatus), 1,
                                                   c.status, clockPointer(c.clock))});
        EXPECT_EQ(readPins(*instance, 2).pins[1].status, 2);
    }
}

TEST(PinOperations, SendMidiNamesThePinAndCarriesTheMessageAndClock) {
    const std::unique_ptr<HostInstance> instance = opened(kTwoPins, 2);
    struct Case {
        int32_t clock;
        int32_t message;
    };
    // A message and clock of -1 and of 0 are passed on like any others; neither means "nothing to
    // send".
    for (const Case& c : {Case{500, 0x403C90}, Case{-1, -1}, Case{0, 0}, Case{INT_MIN, 0xF8}}) {
        instance->clearRequests();
        PinSend send = {c.clock, c.message};
        steer(*instance, controlSendMidi, 1, &send);
        EXPECT_EQ(instance->requests(),
                  std::vector<HostRequest>{request(*instance, op(HostOpcode::sendMidi), 1,
                                                   c.message, clockPointer(c.clock))});
    }
}

TEST(PinOperations, SampleClockIsTheHostsAnswer) {
    HostOptions options = hostPins(0);
    host::RecordingOptions recording;
    // Each answer moves the host's clock on by 3, so a second reading differs from the first: 777,
    // then 780. A module that kept the first answer would return 777 twice.
    recording.clockStep = 3;
    options.observer = std::make_shared<host::RecordingObserver>(recording);
    const std::unique_ptr<HostInstance> instance = make(options);
    instance->setClock(777);
    int32_t first = 0;
    int32_t second = 0;
    steer(*instance, controlSampleClock, 0, &first);
    steer(*instance, controlSampleClock, 0, &second);
    EXPECT_EQ(first, 777);
    EXPECT_EQ(second, 780);
    const HostRequest asked = request(*instance, op(HostOpcode::getSampleClock));
    // One request per reading, in keeping with the two different answers above.
    EXPECT_EQ(instance->requests(), (std::vector<HostRequest>{asked, asked}));
}

}  // namespace
}  // namespace layer_test
