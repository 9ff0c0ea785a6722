// The module host's own promises, which every module test rests on: what it logs, how it
// answers, what its observers see, and what it stores through the pin variables. Shown with the
// test module.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "host/host_instance.h"
#include "tests/module_base/test_module/test_module_driver.h"

namespace {

using namespace test_module;
using host::HostInstance;
using host::HostOptions;
using host::HostRequest;

// The test program needs the module library for every case, so a failed load throws with the
// loader's own message. GoogleTest then fails the running test with that text, and no caller has
// to handle a null library.
const host::ModuleLibrary& probe() {
    std::string error;
    const host::ModuleLibrary* loaded = library(&error);
    if (loaded == nullptr) {
        throw std::runtime_error(error);
    }
    return *loaded;
}

// The result is never null, because a refused creation throws here. Tests can therefore
// dereference it at once.
std::unique_ptr<HostInstance> make(HostOptions options = HostOptions()) {
    std::unique_ptr<HostInstance> instance = HostInstance::create(probe(), options);
    if (instance == nullptr) {
        throw std::runtime_error("makeModule refused");
    }
    return instance;
}

// Only the pin count departs from the defaults. Nothing is range-checked here, so tests can pass
// -1 or 0x7FFFFFFF straight through to the host.
HostOptions pins(int32_t count) {
    HostOptions options;
    options.pinCount = count;
    return options;
}

// The library's recording observer that also copies every request out, once told where.
class CopyingObserver : public host::RecordingObserver {
  public:
    // The base class records first, so the instance's requests() stays filled whether or not a
    // copy is wanted.
    void requestMade(const HostRequest& request) override {
        RecordingObserver::requestMade(request);
        if (copies != nullptr) {
            copies->push_back(request);
        }
    }
    // Borrowed, not owned. Null means no copying; once set, the vector has to outlive the last
    // request, including those made while the instance closes.
    std::vector<HostRequest>* copies = nullptr;
};

TEST(HostRequests, EachIsLoggedWithAllSixArgumentsAndSeenBeforeItIsAnswered) {
    // Outlives the instance, whose close the observer sees too.
    std::vector<HostRequest> observed;
    auto copying = std::make_shared<CopyingObserver>();
    HostOptions options;
    options.observer = copying;
    const std::unique_ptr<HostInstance> instance = make(options);
    int32_t hostWord = 0;
    copying->copies = &observed;
    // The module passes command12's index, value and pointer on in one request. It answers
    // command8 with two: a plain report, then one carrying the index 2. That makes the three
    // expected below, in this order.
    instance->dispatch(DispatchOpcode::command12, 7, 9, &hostWord);
    instance->dispatch(DispatchOpcode::command8, 2);
    const std::vector<HostRequest> expected = {request(*instance, reportCommand12, 7, 9, &hostWord),
                                               request(*instance, reportCommand8),
                                               request(*instance, reportCommand8Count, 2)};
    EXPECT_EQ(instance->requests(), expected);
    EXPECT_EQ(observed, expected);
    EXPECT_EQ(instance->requestCount(), 3u);
    // Closing makes two more requests, which take the copies from 3 to 5. The copies are checked
    // here because they don't depend on the instance's own log.
    instance->close();
    EXPECT_EQ(observed.size(), 5u);
}

// The plain HostObserver stores nothing, so requests() is empty. The count is still 2 because the
// instance keeps it apart from any observer's record.
TEST(HostRequests, CanBeCountedWithoutBeingKept) {
    HostOptions options;
    options.observer = std::make_shared<host::HostObserver>();
    const std::unique_ptr<HostInstance> instance = make(options);
    instance->dispatch(DispatchOpcode::command8, 2);
    EXPECT_TRUE(instance->requests().empty());
    EXPECT_EQ(instance->requestCount(), 2u);
}

// An observer of a test's own, in place of the library's recording one. (Kept replaced blocks
// are the check's, shown by its tests of a module writing into an old block.)
class WatchingObserver : public host::HostObserver {
  public:
    void requestMade(const HostRequest& request) override { seen.push_back(request); }
    // What the host adds to its clock after each time the module asks for it, as the test below
    // shows with 100 becoming 105.
    int32_t clockStep() const override { return 5; }
    std::vector<HostRequest> seen;
};

TEST(HostObservers, AnObserverOfItsOwnSeesEveryRequestAndStepsTheClock) {
    auto watching = std::make_shared<WatchingObserver>();
    HostOptions options;
    options.observer = watching;
    const std::unique_ptr<HostInstance> instance = make(options);
    instance->dispatch(DispatchOpcode::command8, 2);
    // The parentheses around the vector are needed: the preprocessor doesn't treat braces as
    // grouping, so the commas in the list would otherwise split the macro's arguments.
    EXPECT_EQ(watching->seen,
              (std::vector<HostRequest>{request(*instance, reportCommand8),
                                        request(*instance, reportCommand8Count, 2)}));
    // No recording observer watches: requests() has nothing to read.
    EXPECT_TRUE(instance->requests().empty());
    instance->setClock(100);
    int32_t asked = 0;
    // Has the module ask the host for the clock and write the answer into asked. The answer is the
    // value before the step: 100 is given out, and only then does the clock move to 105.
    steer(*instance, controlSampleClock, 0, &asked);
    EXPECT_EQ(asked, 100);
    EXPECT_EQ(instance->clock(), 105);
}

// An instance someone else made: the new observer sees what follows, and null gives back a
// recording one of the instance's own, which starts empty.
TEST(HostObservers, ASetObserverWatchesFromThenOn) {
    const std::unique_ptr<HostInstance> instance = make();
    instance->dispatch(DispatchOpcode::command8, 2);
    auto watching = std::make_shared<WatchingObserver>();
    instance->setObserver(watching);
    instance->dispatch(DispatchOpcode::command12, 7, 9);
    EXPECT_EQ(watching->seen,
              (std::vector<HostRequest>{request(*instance, reportCommand12, 7, 9)}));
    EXPECT_TRUE(instance->requests().empty());
    // Compared by address: the instance works with the very object it was given, so the test can
    // read what that object saw through its own pointer.
    EXPECT_EQ(&instance->observer(), watching.get());

    instance->setObserver(nullptr);
    EXPECT_TRUE(instance->requests().empty());
    instance->dispatch(DispatchOpcode::command8, 1);
    EXPECT_EQ(instance->requests(),
              (std::vector<HostRequest>{request(*instance, reportCommand8),
                                        request(*instance, reportCommand8Count, 1)}));
    // The replaced observer gets nothing more: it still holds just the command12 request made
    // while it was set.
    EXPECT_EQ(watching->seen.size(), 1u);
    // The count runs on across observer changes: 2 from the first command8, 1 from command12 and 2
    // from the last command8.
    EXPECT_EQ(instance->requestCount(), 5u);
}

TEST(HostRequests, AnInstanceWithoutCallbackLogsNothing) {
    HostOptions options = pins(2);
    options.withCallback = false;
    const std::unique_ptr<HostInstance> instance = make(options);
    // The same command makes two requests when a callback is present. Here neither it nor open
    // reaches the host, so even the count stays at 0.
    instance->dispatch(DispatchOpcode::command8, 2);
    instance->open();
    EXPECT_EQ(instance->requestCount(), 0u);
}

TEST(HostAnswers, ThePinCountIsTheOptionOrOnePerDescriptionNotSkipped) {
    // Four descriptions, of which only the second is left out. The last also has the skip flag,
    // but the keep flag beside it wins, so the script yields three pins.
    const std::vector<ScriptedPin> script = {
        pin(PinDataType::Int16, 0, 0), pin(PinDataType::Int16, PinFlagSkip), pin(PinDataType::Midi),
        pin(PinDataType::Midi, PinFlagSkip | PinFlagKeep)};
    struct Case {
        // -1 leaves the count to the descriptions. Zero is a real count, not a request for the
        // default.
        int32_t option;
        int32_t count;
        int32_t filled;
    };
    for (const Case& c : {Case{-1, 3, 3}, Case{5, 5, 3}, Case{1, 1, 1}, Case{0, 0, 0}}) {
        SCOPED_TRACE("option " + std::to_string(c.option));
        const std::unique_ptr<HostInstance> instance = make(pins(c.option));
        scriptPins(*instance, script);
        instance->open();
        EXPECT_EQ(instance->pinCount(), c.count);
        // The layout follows the count, not the script: with option 5 it has five entries although
        // only three pins are described, and with option 1 it stops after the first.
        EXPECT_EQ(instance->layout().size(), static_cast<size_t>(c.count));
        const PinSnapshot snapshot = readPins(*instance, c.count);
        int32_t filled = 0;
        for (int32_t i = 0; i < snapshot.entries; ++i) {
            filled += snapshot.pins[i].hasPin;
        }
        EXPECT_EQ(filled, c.filled);
    }
}

TEST(HostAnswers, AHugePinCountIsReportedButLaidOutOnlyUpToTheBound) {
    // The largest int32_t. The module is told this number unchanged, while the layout stops at
    // kMaxLaidOutPins, so no two thousand million entries are built. The single auto-duplicate
    // description fills them all, which is why the last one is marked as repeated.
    const std::unique_ptr<HostInstance> instance = make(pins(0x7FFFFFFF));
    scriptPins(*instance, {pin(PinDataType::Midi, PinFlagAutoDuplicate)});
    instance->open();
    EXPECT_EQ(instance->pinCount(), 0x7FFFFFFF);
    EXPECT_EQ(instance->layout().size(), static_cast<size_t>(host::kMaxLaidOutPins));
    EXPECT_TRUE(instance->layout().back().repeated);
}

TEST(HostAnswers, TheClockAdvancesByABlockPerProcessCallAndByTheStepPerQuestion) {
    HostOptions options;
    host::RecordingOptions recording;
    recording.clockStep = 10;
    options.observer = std::make_shared<host::RecordingObserver>(recording);
    const std::unique_ptr<HostInstance> instance = make(options);
    instance->setBlockSize(64);
    instance->setClock(100);
    int32_t asked = 0;
    steer(*instance, controlSampleClock, 0, &asked);
    EXPECT_EQ(asked, 100);
    EXPECT_EQ(instance->clock(), 110);
    // One call adds the block size, so 110 + 64 gives 174. The question before it had added only
    // the step of 10.
    instance->process();
    EXPECT_EQ(instance->clock(), 174);
    // A block size of zero is accepted, and processing then leaves the clock where it was.
    instance->setBlockSize(0);
    instance->process();
    EXPECT_EQ(instance->clock(), 174);
}

TEST(HostAnswers, ABufferAddressIsAGuardedBlockKeptForThatPin) {
    HostOptions options = pins(3);
    options.guardSamples = 4;
    const std::unique_ptr<HostInstance> instance = make(options);
    scriptPins(*instance, {pin(PinDataType::SampleBuffer, PinFlagAutoDuplicate)});
    instance->setBlockSize(32);
    instance->open();
    instance->dispatch(DispatchOpcode::open);  // asks again: the same blocks come back

    // Read after the second open, so these are the addresses from the latest answer. They match
    // the host's blocks only if asking again didn't allocate new ones.
    const PinSnapshot snapshot = readPins(*instance, 3);
    for (int32_t i = 0; i < 3; ++i) {
        host::SampleBlock* block = instance->block(i);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(block->samples(), 32);
        EXPECT_EQ(block->guardSamples(), 4);
        uint32_t address = 0;
        // The module holds the address as 32 bits in its pin storage. Copying the bytes avoids
        // reading that storage through a pointer of another type.
        std::memcpy(&address, &snapshot.pins[i].storage, sizeof address);
        EXPECT_EQ(address, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(block->data())));
    }
    EXPECT_TRUE(instance->guardsIntact());
    // Index 32 is the first of the four guard samples, so the write still lands in memory the
    // block owns. Writing zero is noticed, so a guard sample can't itself be zero.
    instance->block(1)->data()[32] = 0.0f;  // one sample past the block
    EXPECT_FALSE(instance->guardsIntact());
}

// The module keeps a block handed out by address, so the host can only re-size it in place: up to
// its room, keeping what the module wrote, and never past it.
TEST(HostAnswers, ABufferAddressBlockChangesSizeInPlaceWithinItsRoomOnly) {
    HostOptions options = pins(1);
    options.guardSamples = 4;
    options.bufferCapacity = 64;
    const std::unique_ptr<HostInstance> instance = make(options);
    scriptPins(*instance, {pin(PinDataType::SampleBuffer, PinFlagAutoDuplicate)});
    instance->setBlockSize(32);
    instance->open();
    host::SampleBlock* block = instance->block(0);
    ASSERT_NE(block, nullptr);
    float* const address = block->data();
    std::fill_n(address, 32, 0.5f);

    EXPECT_TRUE(instance->announceBlockSize(48));
    EXPECT_EQ(readState(*instance).blockSize, 48);
    EXPECT_EQ(block->data(), address);
    EXPECT_EQ(block->samples(), 48);
    // Samples 32 to 35 were guards before the block grew. They must now read as zeros, with the
    // guards laid anew after sample 48. Exactly 32 samples keep 0.5, and the other 16 don't.
    EXPECT_EQ(std::count(address, address + 48, 0.5f), 32);  // the rest reads 0
    EXPECT_TRUE(instance->guardsIntact());

    // Past the room: neither announced nor stored, whichever way the host asks.
    for (const bool replacing : {false, true}) {
        SCOPED_TRACE(replacing);
        EXPECT_FALSE(replacing ? instance->setBlockSize(65) : instance->announceBlockSize(65));
        EXPECT_EQ(readState(*instance).blockSize, 48);
        EXPECT_EQ(instance->blockSize(), 48);
        EXPECT_EQ(block->samples(), 48);
    }
    // The room itself is still allowed. setBlockSize replaces blocks reached through a pin
    // variable, but one handed out by address it grows in place.
    EXPECT_TRUE(instance->setBlockSize(64));
    EXPECT_EQ(block->samples(), 64);
    EXPECT_TRUE(instance->guardsIntact());
}

// The pin must lie within the snapshot, since the index isn't checked.
uint32_t storedAddress(const PinSnapshot& snapshot, int32_t pin) {
    uint32_t address = 0;
    std::memcpy(&address, &snapshot.pins[pin].storage, sizeof address);
    return address;
}

// Narrows a pointer to the 32 bits in which the module stores it, so both sides of a comparison
// have the same width.
uint32_t addressOf(const float* block) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(block));
}

// A host may hand out blocks of its own for the sample inputs a module asks for by address (a
// guarded one, say): the giver is asked once per input pin, never for an output, and where it
// gives none the library's own block goes out as before.
TEST(HostAnswers, ABufferAddressOfAnInputIsTheGivenBlockOrElseTheLibrarysOwn) {
    struct Asked {
        int32_t pin;
        int32_t samples;
        int32_t capacity;
        // Needed by the vector comparison below, which checks all three arguments of each question
        // at once.
        bool operator==(const Asked& other) const {
            return pin == other.pin && samples == other.samples && capacity == other.capacity;
        }
    };
    std::vector<Asked> asked;
    float given[64] = {};
    HostOptions options = pins(3);
    // Captures by reference, so asked and given are declared before the instance that calls this.
    // Only pin 1 gets a block; pin 2 gets null, which sends the host back to its own.
    options.inputBlock = [&](int32_t pin, int32_t samples, int32_t capacity) {
        asked.push_back({pin, samples, capacity});
        return pin == 1 ? given : nullptr;
    };
    const std::unique_ptr<HostInstance> instance = make(options);
    // Pin 0 an output, pins 1 and 2 a row of inputs; none names a variable.
    scriptPins(*instance,
               {{PinDataType::SampleBuffer, 0, kNoVariable, PinDirection::Output, nullptr},
                pin(PinDataType::SampleBuffer, PinFlagAutoDuplicate)});
    instance->setBlockSize(32);
    instance->open();
    instance->dispatch(DispatchOpcode::open);  // asks again: the same blocks come back

    // Two opens lead to just one question per input, so the null answer for pin 2 is remembered as
    // well as the block for pin 1. 16384 is the room when bufferCapacity is left at its default.
    EXPECT_EQ(asked, (std::vector<Asked>{{1, 32, 16384}, {2, 32, 16384}}));
    const PinSnapshot snapshot = readPins(*instance, 3);
    EXPECT_EQ(storedAddress(snapshot, 1), addressOf(given));
    // The host has no block of its own for a pin whose block was given, so null here means given
    // elsewhere, not that the pin lacks a buffer.
    EXPECT_EQ(instance->block(1), nullptr);
    for (const int32_t own : {0, 2}) {
        SCOPED_TRACE(own);
        ASSERT_NE(instance->block(own), nullptr);
        EXPECT_EQ(storedAddress(snapshot, own), addressOf(instance->block(own)->data()));
    }
    EXPECT_TRUE(instance->guardsIntact());
}

// A given block stays where it is, as the library's own do, so it has their room: the block size
// goes up to it and no further.
TEST(HostAnswers, AGivenBlockHasTheRoomOfTheLibrarysOwn) {
    // With guards, the room is the larger of the block size 32 and the capacity: 64 in the first
    // case, 32 in the second. Without guards the capacity doesn't count, and the room is the block
    // size alone.
    const struct {
        int32_t guardSamples;
        int32_t bufferCapacity;
        int32_t room;
    } cases[] = {{4, 64, 64}, {4, 16, 32}, {0, 64, 32}};
    for (const auto& test : cases) {
        SCOPED_TRACE(test.guardSamples);
        SCOPED_TRACE(test.bufferCapacity);
        // As long as the largest room in the table, so growing to any case's room stays inside the
        // vector.
        std::vector<float> given(64);
        // No room is negative, so a callback that never ran would show up in the check after open.
        int32_t room = -1;
        HostOptions options = pins(1);
        options.guardSamples = test.guardSamples;
        options.bufferCapacity = test.bufferCapacity;
        options.inputBlock = [&](int32_t, int32_t, int32_t capacity) {
            room = capacity;
            return given.data();
        };
        const std::unique_ptr<HostInstance> instance = make(options);
        scriptPins(*instance, {pin(PinDataType::SampleBuffer, PinFlagAutoDuplicate)});
        instance->setBlockSize(32);
        instance->open();
        EXPECT_EQ(room, test.room);
        for (const bool replacing : {false, true}) {
            SCOPED_TRACE(replacing);
            EXPECT_FALSE(replacing ? instance->setBlockSize(test.room + 1)
                                   : instance->announceBlockSize(test.room + 1));
            EXPECT_EQ(readState(*instance).blockSize, 32);
        }
        // In the last two cases this is the size already set. Setting it again succeeds, though
        // one sample more was refused.
        EXPECT_TRUE(instance->setBlockSize(test.room));
        EXPECT_EQ(readState(*instance).blockSize, test.room);
    }
}

TEST(HostPreparation, StoresDefaultsAndBlockAddressesThroughThePinVariables) {
    const std::unique_ptr<HostInstance> instance = make();
    scriptPins(*instance, {pin(PinDataType::Int16, 0, 0, "7"),
                           pin(PinDataType::Int16, 0, 1, "-3"),
                           {PinDataType::SampleBuffer, 0, 2, PinDirection::Output, nullptr}});
    // Taken before open, yet read after it: variables refers to the module's live storage, so
    // later stores by the host show through this same state.
    const ModuleState state = readState(*instance);
    instance->open();
    int16_t first = 0;
    int16_t second = 0;
    // Just the two bytes of an Int16 are compared; the test makes no claim about the rest of the
    // variable.
    std::memcpy(&first, &state.variables[0], sizeof first);
    std::memcpy(&second, &state.variables[1], sizeof second);
    EXPECT_EQ(first, 7);
    EXPECT_EQ(second, -3);
    ASSERT_NE(instance->block(2), nullptr);
    // The size a host uses when the test sets none.
    EXPECT_EQ(instance->block(2)->samples(), 1024);
    EXPECT_EQ(static_cast<uint32_t>(state.variables[2]),
              static_cast<uint32_t>(reinterpret_cast<uintptr_t>(instance->block(2)->data())));

    // A new block size gives the output a new block, and the module hears of the size.
    instance->setBlockSize(48);
    EXPECT_EQ(instance->block(2)->samples(), 48);
    // The state isn't read again: the host itself has rewritten the variable with the new block's
    // address. This is why such a block can be replaced, unlike one handed out by address.
    EXPECT_EQ(static_cast<uint32_t>(state.variables[2]),
              static_cast<uint32_t>(reinterpret_cast<uintptr_t>(instance->block(2)->data())));
    EXPECT_EQ(readState(*instance).blockSize, 48);
}

TEST(HostPreparation, ASetParameterStoresTheValueThenSendsChanged) {
    const std::unique_ptr<HostInstance> instance = make();
    scriptPins(*instance, {pin(PinDataType::Midi), pin(PinDataType::Int16, 0, 4, "1")});
    const ModuleState state = readState(*instance);
    instance->open();
    // Opening makes requests of its own, and they would hide the single one expected below.
    instance->clearRequests();
    // The first argument is the pin's position, not its variable: pin 1 writes to variable 4. The
    // module then reports the status back with the same index 1.
    instance->setParameter(1, -200);
    int16_t stored = 0;
    std::memcpy(&stored, &state.variables[4], sizeof stored);
    EXPECT_EQ(stored, -200);
    ASSERT_EQ(instance->requests().size(), 1u);
    EXPECT_EQ(instance->requests()[0].opcode, static_cast<HostOpcode>(reportPinStatus));
    EXPECT_EQ(instance->requests()[0].index, 1);
    EXPECT_EQ(instance->requests()[0].value, static_cast<int32_t>(PinStatus::Changed));
}

TEST(HostLifetime, DroppingAnInstanceClosesIt) {
    const std::unique_ptr<HostInstance> witness = make();
    // Live objects are counted across all instances of the library. The witness is already in this
    // number, and it keeps the count readable once the other instance is gone.
    const int32_t before = readState(*witness).liveObjects;
    {
        std::unique_ptr<HostInstance> instance = make(pins(2));
        scriptPins(*instance, {pin(PinDataType::Midi, PinFlagAutoDuplicate)});
        instance->open();
        // Nothing closes the inner instance explicitly; leaving the scope destroys it, and the
        // count must then fall back by one.
        EXPECT_EQ(readState(*witness).liveObjects, before + 1);
    }
    EXPECT_EQ(readState(*witness).liveObjects, before);
}

#if defined(STRAY_LIBRARY)
// Built only when the build names such a library. Loading must return null rather than a
// half-usable library, and the message must name the entry that wasn't found.
TEST(HostLoading, RefusesALibraryWithoutTheEntries) {
    std::string error;
    EXPECT_EQ(host::ModuleLibrary::load(STRAY_LIBRARY, &error), nullptr);
    EXPECT_NE(error.find("getModuleProperties"), std::string::npos) << error;
}
#endif

}  // namespace
