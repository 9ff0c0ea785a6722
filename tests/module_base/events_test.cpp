// Events through the record's event entry: pin status changes, MIDI data and routine calls.
#include <climits>
#include <cstring>

#include "tests/module_base/counting_routine.h"
#include "tests/module_base/layer_host.h"

namespace layer_test {
namespace {

// Five pins of mixed kinds, none repeating: entries 5 and up exist only with a larger count.
const std::vector<ScriptedPin> kFivePins = {pin(PinDataType::Int16, 0, 0), pin(PinDataType::Midi),
                                            pin(PinDataType::SampleBuffer), pin(PinDataType::Int16),
                                            pin(PinDataType::Word6, 0, 1)};

// Hands `event` to the record's event entry as it stands, so the test keeps the record.
void deliver(HostInstance& instance, ModuleEvent& event) {
    instance.record()->eventHandler(instance.record()->object, &event);
}

// The status travels in the third word and the pin index in the fifth. The time 77 and the last
// word 0xFEED play no part in a status change; being nonzero, they make a stray write to them
// visible.
ModuleEvent statusEvent(int32_t pin, int32_t status) {
    return {77, EventType::pinStatusChange, status, 0, pin, 0xFEEDu};
}

std::vector<int32_t> statuses(HostInstance& instance, int32_t count) {
    const PinSnapshot snapshot = readPins(instance, count);
    std::vector<int32_t> result;
    // The loop follows the entries the module reports, not the count asked for. A table that is
    // too short therefore gives a shorter vector, and the comparison with the expected one fails.
    for (int32_t i = 0; i < snapshot.entries; ++i) {
        result.push_back(snapshot.pins[i].status);
    }
    return result;
}

// The status sent, and the one the pin holds once the event entry has returned: {1, 0} for a
// status that is reset, {2, 2} for one that stays.
struct StatusCase {
    int32_t delivered;
    int32_t afterwards;
};

// GoogleTest finds this overload by argument lookup and uses it to print the parameter in place of
// its raw bytes.
void PrintTo(const StatusCase& c, std::ostream* out) {
    *out << "status " << c.delivered;
}

class PinStatusEvent : public testing::TestWithParam<StatusCase> {};

// The module sees the delivered status during its call; only Changed returns to Idle after it.
TEST_P(PinStatusEvent, ReachesThePinAndItsModuleOnce) {
    const std::unique_ptr<HostInstance> instance = opened(kFivePins, 5);
    // Opening makes requests of its own; clearing them leaves the log to what the event causes.
    instance->clearRequests();
    ModuleEvent event = statusEvent(3, GetParam().delivered);
    const ModuleEvent sent = event;
    deliver(*instance, event);

    // The pins are read before the requests are counted, so this relies on reading the pins not
    // adding to the log.
    const PinSnapshot snapshot = readPins(*instance, 5);
    ASSERT_EQ(instance->requests().size(), 1u);
    const HostRequest& seen = instance->requests()[0];
    EXPECT_EQ(seen.record, instance->record());
    // The module tells what it saw by sending a report through the host callback, hence the cast
    // of a test code to HostOpcode.
    EXPECT_EQ(seen.opcode, static_cast<HostOpcode>(reportPinStatus));
    EXPECT_EQ(seen.index, 3);
    EXPECT_EQ(seen.value, GetParam().delivered);
    // The request above holds the status as seen during the call, this line the one left
    // afterwards. For status 1 they differ, 1 and then 0; the four other pins must keep 0.
    EXPECT_EQ(statuses(*instance, 5), (std::vector<int32_t>{0, 0, 0, GetParam().afterwards, 0}));
    EXPECT_EQ(snapshot.pins[3].index, 3);
    EXPECT_EQ(std::memcmp(&event, &sent, sizeof event), 0);
}

// The statuses 5 and -1 show that a value is stored as it comes, with no range check or clamping.
INSTANTIATE_TEST_SUITE_P(Statuses, PinStatusEvent,
                         testing::Values(StatusCase{1, 0}, StatusCase{2, 2}, StatusCase{0, 0},
                                         StatusCase{5, 5}, StatusCase{-1, -1}));

TEST(PinStatusEvents, ChangedAfterUpdatingEndsIdle) {
    const std::unique_ptr<HostInstance> instance = opened(kFivePins, 5);
    instance->sendPinStatus(2, static_cast<int32_t>(PinStatus::Updating));
    EXPECT_EQ(statuses(*instance, 5), (std::vector<int32_t>{0, 0, 2, 0, 0}));
    // Changed overwrites the 2 and is then itself reset, so the pin ends at 0 and does not fall
    // back to Updating.
    instance->sendPinStatus(2, static_cast<int32_t>(PinStatus::Changed));
    EXPECT_EQ(statuses(*instance, 5), (std::vector<int32_t>{0, 0, 0, 0, 0}));
}

// Indexes the host should never send: outside the table, or naming an entry no description
// filled. Nothing is called and no pin changes.
TEST(PinStatusEvents, AnIndexWithoutAPinIsIgnored) {
    // Eight host pins over five descriptions give entries 5 to 7 that lie within the table but
    // have no pin. Index 8 is the first one past the end, so both kinds of refusal are met.
    const std::unique_ptr<HostInstance> instance = opened(kFivePins, 8);
    instance->clearRequests();
    for (int32_t index : {5, 6, 7, 8, 9, -1, INT_MIN, INT_MAX}) {
        SCOPED_TRACE("index " + std::to_string(index));
        // Updating is sent because it stays on a pin that accepts it. Changed would return to 0
        // after the call, and a write to the wrong entry would go unseen in the statuses below.
        instance->sendPinStatus(index, static_cast<int32_t>(PinStatus::Updating));
        EXPECT_TRUE(instance->requests().empty());
    }
    EXPECT_EQ(statuses(*instance, 8), std::vector<int32_t>(8, 0));
}

TEST(PinStatusEvents, WithoutATableEveryIndexIsIgnored) {
    struct Case {
        const char* name;
        int32_t hostCount;
        bool open;
    };
    for (const Case& c : {Case{"before open", 5, false}, Case{"no host pins", 0, true}}) {
        SCOPED_TRACE(c.name);
        // opened() cannot be used here, because it always opens the instance and the first case
        // needs one that has not been opened yet.
        const std::unique_ptr<HostInstance> instance = make(hostPins(c.hostCount));
        scriptPins(*instance, kFivePins);
        if (c.open) {
            instance->open();
        }
        instance->clearRequests();
        for (int32_t index : {0, 1, -1}) {
            instance->sendPinStatus(index, static_cast<int32_t>(PinStatus::Changed));
        }
        EXPECT_TRUE(instance->requests().empty());
    }
}

struct MidiCase {
    int32_t timeStamp;
    int32_t message;
    // The whole word as the host sends it, with `input` the signed value that its low 16 bits must
    // give.
    uint32_t value2;
    int32_t input;
};

void PrintTo(const MidiCase& c, std::ostream* out) {
    *out << "time " << c.timeStamp << ", message " << c.message << ", value2 " << c.value2;
}

class MidiEvent : public testing::TestWithParam<MidiCase> {};

// The message word goes on whole; the input is the low half of value2, signed.
TEST_P(MidiEvent, CallsOnMidiDataWithTimeMessageAndSignedInput) {
    const std::unique_ptr<HostInstance> instance = opened(kFivePins, 5);
    instance->clearRequests();
    const MidiCase& c = GetParam();
    // The fifth word holds 3, which would name a real pin in a status event. For MIDI data it must
    // have no effect, and the check of the statuses at the end confirms it.
    ModuleEvent event = {
        c.timeStamp, EventType::midiData, c.message, static_cast<int32_t>(c.value2), 3, 0xFEEDu};
    deliver(*instance, event);
    // The report carries the input as its index, the message as its value and the time stamp in
    // its pointer argument, so this one comparison covers all three and also that there was one
    // call.
    EXPECT_EQ(instance->requests(),
              std::vector<HostRequest>{
                  request(*instance, reportMidi, c.input, c.message, clockPointer(c.timeStamp))});
    EXPECT_EQ(statuses(*instance, 5), std::vector<int32_t>(5, 0));
}

// For 0xABCD8001 the low half is 0x8001, or 32769, and as a signed 16-bit number that is 32769 -
// 65536 = -32767. For 0xFFFF0005 the upper half is dropped and 5 remains, so the sign comes from
// bit 15 and not from bit 31.
INSTANTIATE_TEST_SUITE_P(
    Messages, MidiEvent,
    testing::Values(MidiCase{500, 0x403C90, 0x00010002u, 2}, MidiCase{500, 0x403C90, 0xFFFFu, -1},
                    MidiCase{0, 0, 0x7FFFu, 32767}, MidiCase{1, 0x7F, 0x8000u, -32768},
                    MidiCase{-7, -1, 0xFFFF0005u, 5}, MidiCase{INT_MIN, INT_MAX, 0x12340000u, 0},
                    MidiCase{INT_MAX, static_cast<int32_t>(0xFF0000F8u), 0xABCD8001u, -32767}));

TEST(MidiEvents, ReachTheModuleBeforeOpenToo) {
    // The instance is neither prepared nor opened, so it has no pin table; delivering MIDI data
    // must not depend on one.
    const std::unique_ptr<HostInstance> instance = make();
    instance->sendMidi(9, 0x90, 1);
    EXPECT_EQ(instance->requests(),
              std::vector<HostRequest>{request(*instance, reportMidi, 1, 0x90, clockPointer(9))});
}

// The routine's address travels in the fifth word, the one that holds the pin index in a status
// event. The cast keeps 32 bits, so it gives the full address only where pointers are 32 bits
// wide.
ModuleEvent routineEvent(ModuleRoutine routine) {
    return {
        5, EventType::callRoutine, 1, 2, static_cast<int32_t>(reinterpret_cast<uintptr_t>(routine)),
        0};
}

TEST(RoutineEvents, RunTheRoutineOnceOnTheObjectAndNothingElse) {
    const std::unique_ptr<HostInstance> instance = opened(kFivePins, 5);
    instance->clearRequests();
    // The counter is shared by the tests that use countingRoutine, so each resets it just before
    // delivering its event.
    routineCalls = RoutineCalls();
    ModuleEvent event = routineEvent(&countingRoutine);
    deliver(*instance, event);
    EXPECT_EQ(routineCalls.count, 1);
    EXPECT_EQ(routineCalls.object, instance->record()->object);
    EXPECT_TRUE(instance->requests().empty());
    EXPECT_EQ(statuses(*instance, 5), std::vector<int32_t>(5, 0));
}

TEST(RoutineEvents, ARoutineWordOfZeroRunsNothing) {
    const std::unique_ptr<HostInstance> instance = opened(kFivePins, 5);
    instance->clearRequests();
    // A zero word must be tested for before the call, since calling through a null address would
    // bring down the test process.
    ModuleEvent event = routineEvent(nullptr);
    deliver(*instance, event);
    EXPECT_TRUE(instance->requests().empty());
}

class UnknownEvent : public testing::TestWithParam<int32_t> {};

// Whatever the other words hold (a real pin, a real routine), an unknown type does nothing.
TEST_P(UnknownEvent, ChangesNothingAndCallsNothing) {
    const std::unique_ptr<HostInstance> instance = opened(kFivePins, 5);
    instance->clearRequests();
    routineCalls = RoutineCalls();
    const int32_t routine = static_cast<int32_t>(reinterpret_cast<uintptr_t>(&countingRoutine));
    // The two values tempt different handlers: 1 is a valid pin index if the event were taken for
    // a status change, and the address is callable if it were taken for a routine call. The call
    // count is not reset between them, so it covers both.
    for (int32_t extra : {1, routine}) {
        ModuleEvent event = {5, static_cast<EventType>(GetParam()), 1, 2, extra, 0xFEEDu};
        const ModuleEvent sent = event;
        deliver(*instance, event);
        EXPECT_EQ(std::memcmp(&event, &sent, sizeof event), 0);
    }
    EXPECT_TRUE(instance->requests().empty());
    EXPECT_EQ(routineCalls.count, 0);
    EXPECT_EQ(statuses(*instance, 5), std::vector<int32_t>(5, 0));
}

INSTANTIATE_TEST_SUITE_P(Types, UnknownEvent,
                         testing::Values(1, 3, 20, 22, -1, 23, INT_MIN, INT_MAX));

}  // namespace
}  // namespace layer_test
