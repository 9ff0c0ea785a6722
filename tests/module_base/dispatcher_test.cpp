// The record, the dispatcher's commands and the lifecycle from makeModule to close.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>

#include "tests/module_base/layer_host.h"

namespace layer_test {
namespace {

// A three-pin script used wherever a table must exist.
std::vector<ScriptedPin> threePins() {
    // Pin 0 is bound to variable 0, which the repeated-open test reads back. Opened with 4, these
    // three descriptions give a table of four entries.
    return {pin(PinDataType::Int16, 0, 0, "4"), pin(PinDataType::SampleBuffer),
            pin(PinDataType::Midi, PinFlagAutoDuplicate)};
}

// Works on the raw record with a null callback, so creation, reading the state and close must all
// manage without a host to call. Comparing plain words pins down the order and the size of the
// fields.
TEST(ModuleRecord, RightAfterMakeModuleHoldsAllTwelveWords) {
    void* const hostData = reinterpret_cast<void*>(static_cast<uintptr_t>(0xC0FFEE00u));
    ModuleRecord* record = probeLibrary().makeModule(0, 1, nullptr, hostData);
    ASSERT_NE(record, nullptr);
    // Copied before the first command, so the words show what makeModule itself left.
    const std::vector<uint32_t> words = recordWords(record);

    ModuleState state{};
    // The probe fills `state` through the pointer when command 12 carries controlReadState as its
    // value. That supplies the addresses expected below.
    record->dispatcher(record, DispatchOpcode::command12, 0, controlReadState, &state, 0.0f);
    // Counting from 0, words 5 to 7 are the dispatcher, process and event entries. Word 6 is
    // processNothing, as no open has selected a routine yet.
    const std::vector<uint32_t> expected = {kMagic,
                                            1,
                                            word(hostData),
                                            word(state.object),
                                            0,
                                            word(state.dispatchEntry),
                                            word(state.processNothing),
                                            word(state.eventEntry),
                                            0,
                                            0,
                                            0,
                                            0};
    EXPECT_EQ(words, expected);
    // The host gets the embedded record, not the object.
    EXPECT_NE(static_cast<void*>(record), state.object);
    // No HostInstance owns this record, so the test closes it itself.
    EXPECT_EQ(record->dispatcher(record, DispatchOpcode::close, 0, 0, nullptr, 0.0f), 1);
}

TEST(ModuleRecord, StartsWithTheDefaultSettingsAndNoTable) {
    const std::unique_ptr<HostInstance> instance = make();
    // Reading the state leaves no trace in the recorded requests, or the check for none at the end
    // would fail.
    const ModuleState state = readState(*instance);
    EXPECT_EQ(state.sampleRate, 44100.0f);
    EXPECT_EQ(state.blockSize, 1024);
    EXPECT_EQ(state.pinTable, nullptr);
    EXPECT_EQ(words(state.processFunction), words({state.processNothing, 0, 0, 0}));
    // Creation asks nothing of the host.
    EXPECT_TRUE(instance->requests().empty());
}

class SetSampleRate : public testing::TestWithParam<float> {};

// The index, value and pointer sent along are arbitrary and must be ignored. Reading state and
// record on both sides of the command shows that the rate alone moved.
TEST_P(SetSampleRate, StoresExactlyTheValueCarriedAndNothingElse) {
    const std::unique_ptr<HostInstance> instance = opened(threePins(), 4);
    // Opening made requests of its own; without this the final check for none would see them.
    instance->clearRequests();
    const ModuleState before = readState(*instance);
    const std::vector<uint32_t> record = recordWords(instance->record());

    EXPECT_EQ(instance->dispatch(DispatchOpcode::setSampleRate, 3, 4, instance.get(), GetParam()),
              0);
    const ModuleState after = readState(*instance);
    // Compared as bits: a NaN never equals itself, and -0.0f equals 0.0f although their bits
    // differ.
    EXPECT_EQ(word(after.sampleRate), word(GetParam()));
    EXPECT_EQ(after.blockSize, before.blockSize);
    EXPECT_EQ(after.pinTable, before.pinTable);
    EXPECT_EQ(words(after.processFunction), words(before.processFunction));
    EXPECT_EQ(recordWords(instance->record()), record);
    EXPECT_TRUE(instance->requests().empty());
}

// 1e-40f is subnormal and would turn to zero if the rate passed through arithmetic that flushes
// such values.
INSTANTIATE_TEST_SUITE_P(Rates, SetSampleRate,
                         testing::Values(48000.0f, 22050.5f, 0.0f, -0.0f, -1.5f, 1e-40f,
                                         std::numeric_limits<float>::max(),
                                         std::numeric_limits<float>::infinity(),
                                         std::numeric_limits<float>::quiet_NaN()));

class SetBlockSize : public testing::TestWithParam<int32_t> {};

// The size travels in the value argument; the index 9 and the float 2.5f must have no effect.
TEST_P(SetBlockSize, StoresExactlyTheValueCarriedAndNothingElse) {
    const std::unique_ptr<HostInstance> instance = opened(threePins(), 4);
    instance->clearRequests();
    const ModuleState before = readState(*instance);

    EXPECT_EQ(instance->dispatch(DispatchOpcode::setBlockSize, 9, GetParam(), nullptr, 2.5f), 0);
    const ModuleState after = readState(*instance);
    EXPECT_EQ(after.blockSize, GetParam());
    EXPECT_EQ(word(after.sampleRate), word(before.sampleRate));
    EXPECT_EQ(after.pinTable, before.pinTable);
    EXPECT_TRUE(instance->requests().empty());
}

// Zero, negative and extreme sizes are stored as they come: the command checks no range.
INSTANTIATE_TEST_SUITE_P(Sizes, SetBlockSize, testing::Values(256, 1, 0, -1, INT_MAX, INT_MIN));

class NoCommand : public testing::TestWithParam<int32_t> {};

TEST_P(NoCommand, YieldsZeroAndChangesNothing) {
    const std::unique_ptr<HostInstance> instance = opened(threePins(), 4);
    instance->clearRequests();
    const ModuleState before = readState(*instance);
    const PinSnapshot pinsBefore = readPins(*instance, 4);
    const std::vector<uint32_t> record = recordWords(instance->record());
    PinDescription description{};
    // A fill other than zero, so that even a zero written into the record would show.
    std::memset(&description, 0x5C, sizeof description);
    const PinDescription untouched = description;

    // Index 1 is a described pin and the pointer leads to a real record, so an opcode wrongly
    // handled as getPinProperties would alter the description.
    EXPECT_EQ(instance->dispatch(static_cast<DispatchOpcode>(GetParam()), 1, 2, &description, 1.0f),
              0);
    const ModuleState after = readState(*instance);
    EXPECT_EQ(word(after.sampleRate), word(before.sampleRate));
    EXPECT_EQ(after.blockSize, before.blockSize);
    EXPECT_EQ(after.pinTable, before.pinTable);
    // The live counts reveal an object or array created or released without any other visible
    // change.
    EXPECT_EQ(after.liveObjects, before.liveObjects);
    EXPECT_EQ(after.liveArrays, before.liveArrays);
    EXPECT_EQ(words(after.processFunction), words(before.processFunction));
    EXPECT_EQ(recordWords(instance->record()), record);
    const PinSnapshot pinsAfter = readPins(*instance, 4);
    EXPECT_EQ(std::memcmp(&pinsAfter, &pinsBefore, sizeof pinsAfter), 0);
    EXPECT_EQ(std::memcmp(&description, &untouched, sizeof description), 0);
    EXPECT_TRUE(instance->requests().empty());
}

// Values between and beyond the real opcodes, negative ones included.
INSTANTIATE_TEST_SUITE_P(Opcodes, NoCommand,
                         testing::Values(4, 5, 7, 9, 10, 11, 14, 15, 1000, -1, INT_MIN, INT_MAX));

TEST(GetPinPropertiesCommand, AnswersForDescribedIndexesIntoTheHostsRecord) {
    const std::unique_ptr<HostInstance> instance = make();
    // Three descriptions that differ in flags, variable and direction, so an answer for the wrong
    // index is noticed. The first uses variable 3, the last none.
    scriptPins(*instance, {pin(PinDataType::Int16, 0x20000, 3, "7"),
                           pin(PinDataType::SampleBuffer, 0x28400),
                           {PinDataType::Midi, 72, kNoVariable, PinDirection::Output, nullptr}});
    const ModuleState state = readState(*instance);
    const char listText[] = "host list";

    struct Case {
        int32_t index;
        int32_t result;
    };
    // Indexes 0 to 2 are described; 3 is the first past the end, and the negative and extreme ones
    // must be refused as well.
    for (const Case& c : {Case{0, 1}, Case{1, 1}, Case{2, 1}, Case{3, 0}, Case{-1, 0},
                          Case{INT_MIN, 0}, Case{INT_MAX, 0}}) {
        SCOPED_TRACE("index " + std::to_string(c.index));
        PinDescription description;
        std::memset(&description, 0x5C, sizeof description);
        // A known pointer in place of the fill, to show that the module leaves the field alone
        // when its script sets no list text.
        description.listText = listText;
        const PinDescription before = description;
        instance->clearRequests();

        // The module is asked even for an index it refuses, so the report is expected in all seven
        // cases.
        EXPECT_EQ(instance->dispatch(DispatchOpcode::getPinProperties, c.index, 0, &description),
                  c.result);
        // The host's record goes to the module as it stands.
        ASSERT_EQ(requestsWith(*instance, reportDescribe),
                  std::vector<HostRequest>{request(*instance, reportDescribe, c.index, 0)});
        if (c.result == 0) {
            // A refused index must leave every byte of the host's record as it was.
            EXPECT_EQ(std::memcmp(&description, &before, sizeof description), 0);
            continue;
        }
        EXPECT_EQ(description.listText, listText);
        EXPECT_EQ(description.reserved, before.reserved);
        EXPECT_STREQ(description.name, "probe pin");
    }

    PinDescription first{};
    ASSERT_TRUE(instance->describePin(0, &first));
    // The host receives the address of the instance's own variable, here number 3 as scripted, and
    // not a copy of its value.
    EXPECT_EQ(first.variable, &state.variables[3]);
    EXPECT_EQ(first.dataType, PinDataType::Int16);
    EXPECT_EQ(first.flags, 0x20000u);
    EXPECT_STREQ(first.defaultText, "7");
    PinDescription third{};
    ASSERT_TRUE(instance->describePin(2, &third));
    EXPECT_EQ(third.direction, PinDirection::Output);
    EXPECT_EQ(third.flags, 72u);
}

TEST(GetPinPropertiesCommand, ANullRecordYieldsZero) {
    const std::unique_ptr<HostInstance> instance = make();
    // With pins scripted, index 0 would be answered, so only the null record can account for the
    // zero.
    scriptPins(*instance, threePins());
    EXPECT_EQ(instance->dispatch(DispatchOpcode::getPinProperties, 0, 0, nullptr), 0);
}

struct Command8Case {
    // Sent as the command's index; its sign decides whether the count is reported.
    int32_t index;
    std::vector<int32_t> reports;  // opcodes, in order
};

// GoogleTest finds this by argument-dependent lookup and names a failing case by its index instead
// of dumping its bytes.
void PrintTo(const Command8Case& c, std::ostream* out) {
    *out << "index " << c.index;
}

class Command8 : public testing::TestWithParam<Command8Case> {};

// The first report comes for any index, the second only above zero: 5 gives both, while 0 and -3
// give the first alone.
TEST_P(Command8, CallsOnCommand8AndTheCountOnlyAboveZero) {
    const std::unique_ptr<HostInstance> instance = make();
    EXPECT_EQ(instance->dispatch(DispatchOpcode::command8, GetParam().index, 3, nullptr, 1.0f), 0);
    EXPECT_EQ(opcodes(*instance), GetParam().reports);
    // Has nothing to check for indexes of zero or below; above zero, the count must be the index
    // unchanged.
    for (const HostRequest& count : requestsWith(*instance, reportCommand8Count)) {
        EXPECT_EQ(count, request(*instance, reportCommand8Count, GetParam().index));
    }
}

// 0 and 1 stand on either side of the limit, and the extremes show that the sign alone matters.
INSTANTIATE_TEST_SUITE_P(
    Indexes, Command8,
    testing::Values(Command8Case{0, {reportCommand8}}, Command8Case{-3, {reportCommand8}},
                    Command8Case{INT_MIN, {reportCommand8}},
                    Command8Case{5, {reportCommand8, reportCommand8Count}},
                    Command8Case{1, {reportCommand8, reportCommand8Count}},
                    Command8Case{INT_MAX, {reportCommand8, reportCommand8Count}}));

TEST(Command12, PassesValueThenIndexThenPointer) {
    const std::unique_ptr<HostInstance> instance = make();
    int32_t hostWord = 0;
    struct Case {
        int32_t index;
        int32_t value;
        void* pointer;
    };
    // Index and value differ in each case, so swapping them would show: 7 and 9 must not arrive as
    // 9 and 7.
    for (const Case& c :
         {Case{7, 9, &hostWord}, Case{-5, 0, nullptr}, Case{INT_MAX, INT_MIN, clockPointer(-1)}}) {
        instance->clearRequests();
        EXPECT_EQ(instance->dispatch(DispatchOpcode::command12, c.index, c.value, c.pointer, 3.0f),
                  0);
        EXPECT_EQ(instance->requests(),
                  std::vector<HostRequest>{
                      request(*instance, reportCommand12, c.index, c.value, c.pointer)});
    }
}

// Each request for the descriptor refills the same one, so its contents belong to the instance
// that asked last.
TEST(GetProcessFunctionCommand, OneDescriptorSharedByTheInstancesOfALibrary) {
    const std::unique_ptr<HostInstance> first = make();
    const std::unique_ptr<HostInstance> second = make();
    // Only the second is opened, which gives the two instances different routines to report.
    second->open();
    const ModuleState firstState = readState(*first);
    const ModuleState secondState = readState(*second);

    // These fields must be checked before the second instance asks, since its answer overwrites
    // them.
    const ProcessFunctionDescriptor* fromFirst = first->getProcessFunction();
    ASSERT_NE(fromFirst, nullptr);
    EXPECT_EQ(fromFirst->kind, 1);
    EXPECT_EQ(fromFirst->size, 16);
    EXPECT_EQ(fromFirst->function, firstState.processFunctionAddress);
    EXPECT_EQ(fromFirst->reserved, 0);
    EXPECT_EQ(words(*fromFirst->function), words({firstState.processNothing, 0, 0, 0}));

    const ProcessFunctionDescriptor* fromSecond = second->getProcessFunction();
    // The same address now leads to the second instance's function: processReport, selected by
    // open, where processNothing stood before.
    EXPECT_EQ(fromSecond, fromFirst);
    EXPECT_EQ(fromSecond->kind, 1);
    EXPECT_EQ(fromSecond->size, 16);
    EXPECT_EQ(fromSecond->function, secondState.processFunctionAddress);
    EXPECT_EQ(fromSecond->reserved, 0);
    EXPECT_EQ(words(*fromSecond->function), words({secondState.processReport, 0, 0, 0}));
}

TEST(Close, RunsCloseThenTheDestructorAndReleasesTheTable) {
    // The live counts are shared by the library's instances, and a closed instance can no longer
    // be asked for them, so a second one stays alive to read them.
    const std::unique_ptr<HostInstance> witness = make();
    const ModuleState before = readState(*witness);
    std::unique_ptr<HostInstance> instance = opened(threePins(), 5);
    // The pin table is the one array that an opened instance holds.
    EXPECT_EQ(readState(*witness).liveArrays, before.liveArrays + 1);
    instance->clearRequests();

    EXPECT_EQ(instance->close(), 1);
    // The requests are kept on the host's side and can still be read after the instance is gone.
    // Close must be reported before the destructor.
    EXPECT_EQ(opcodes(*instance), (std::vector<int32_t>{reportClose, reportDestroyed}));
    const ModuleState after = readState(*witness);
    EXPECT_EQ(after.liveArrays, before.liveArrays);
    EXPECT_EQ(after.liveObjects, before.liveObjects);
}

TEST(Close, AnInstanceNeverOpenedReleasesOnlyItself) {
    const std::unique_ptr<HostInstance> witness = make();
    const ModuleState before = readState(*witness);
    std::unique_ptr<HostInstance> instance = make();
    EXPECT_EQ(instance->close(), 1);
    EXPECT_EQ(opcodes(*instance), (std::vector<int32_t>{reportClose, reportDestroyed}));
    const ModuleState after = readState(*witness);
    EXPECT_EQ(after.liveArrays, before.liveArrays);
    EXPECT_EQ(after.liveObjects, before.liveObjects);
    // This count does not fall on release: one allocation, the object itself, shows that no table
    // was ever made.
    EXPECT_EQ(after.allocations, before.allocations + 1);
}

// Each open must free the table of the one before and ask for the pin count again, but announce a
// process function only when the selection changes.
TEST(Open, ARepeatedOpenReleasesTheOldTableAndSelectsNothingNew) {
    const std::unique_ptr<HostInstance> witness = make();
    const int32_t arraysBefore = readState(*witness).liveArrays;
    const std::unique_ptr<HostInstance> instance = opened(threePins(), 4);
    // Copied before the requests are cleared, to show that the first open did announce its
    // function.
    const std::vector<int32_t> firstOpen = opcodes(*instance);
    EXPECT_EQ(
        std::count(firstOpen.begin(), firstOpen.end(), op(HostOpcode::processFunctionChanged)), 1);
    // Marks an entry of the old table; a table that was kept would still hold this status after
    // the next open.
    instance->sendPinStatus(1, static_cast<int32_t>(PinStatus::Updating));
    instance->clearRequests();

    instance->dispatch(DispatchOpcode::open);
    instance->dispatch(DispatchOpcode::open);
    // Three opens in all, yet a single live array: two tables were released on the way.
    EXPECT_EQ(readState(*witness).liveArrays, arraysBefore + 1);
    EXPECT_TRUE(requestsWith(*instance, op(HostOpcode::processFunctionChanged)).empty());
    EXPECT_EQ(requestsWith(*instance, op(HostOpcode::getTotalPinCount)).size(), 2u);
    // The table is built afresh: the status delivered before is gone.
    const PinSnapshot pins = readPins(*instance, 4);
    ASSERT_EQ(pins.entries, 4);
    EXPECT_EQ(pins.pins[1].status, 0);
    // The new table must again point at the instance's own variable.
    EXPECT_EQ(pins.pins[0].variable, &readState(*instance).variables[0]);
}

TEST(Open, SettingsMadeBeforeOpenAreTheOnesSeenAfterIt) {
    // Built step by step instead of through `opened`, because both settings have to arrive before
    // open.
    const std::unique_ptr<HostInstance> instance = make(hostPins(2));
    scriptPins(*instance, threePins());
    instance->setSampleRate(48000.0f);
    instance->dispatch(DispatchOpcode::setBlockSize, 0, 128);
    instance->open();
    const ModuleState state = readState(*instance);
    EXPECT_EQ(state.sampleRate, 48000.0f);
    EXPECT_EQ(state.blockSize, 128);
    EXPECT_NE(state.pinTable, nullptr);
}

}  // namespace
}  // namespace layer_test
