// getModuleProperties and makeModule, as a host calls them right after loading a library.
#include <climits>
#include <cstring>

#include "tests/module_base/layer_host.h"

namespace layer_test {
namespace {

// The two fill patterns are bitwise complements of each other, so a write to either reserved word,
// or an exchange of the two, shows in the comparison.
constexpr uint32_t kHostFill4 = 0xA5A5A5A5u;
constexpr uint32_t kHostFill5 = 0x5A5A5A5Au;
const char kHostText[] = "host's own";

// Answers 0 to whatever it is asked. It serves the calls that must yield no record, where it only
// has to be a callback that is not null.
int32_t MODULE_CDECL answerNothing(ModuleRecord*, HostOpcode, int32_t, int32_t, void*, float) {
    return 0;
}

ModuleProperties hostFilledProperties() {
    ModuleProperties properties;
    // The three texts are different addresses within one string, so an exchange of pointers shows
    // when addresses are compared. The version starts at -7, so finding 2230 later proves that the
    // call wrote it.
    properties.name = kHostText;
    properties.identifier = kHostText + 1;
    properties.about = kHostText + 2;
    properties.reserved4 = kHostFill4;
    properties.reserved5 = kHostFill5;
    properties.interfaceVersion = -7;
    return properties;
}

// The layer is compiled into every deliverable: what it does alone must hold in each of them.
std::vector<std::string> allLibraries() {
    return {libraryPath(), host::decoderLibrary(), host::selectorLibrary()};
}

class EveryLibrary : public testing::TestWithParam<std::string> {
  protected:
    void SetUp() override {
        std::string error;
        library = host::ModuleLibrary::load(GetParam(), &error);
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests use `library`
        // without checking it again.
        ASSERT_NE(library, nullptr) << error;
    }
    std::unique_ptr<host::ModuleLibrary> library;
};

TEST_P(EveryLibrary, IndexZeroWritesTheTextsAndTheVersionAndLeavesWordsFourAndFive) {
    ModuleProperties properties = hostFilledProperties();
    EXPECT_EQ(library->getModuleProperties(0, &properties), 1);
    EXPECT_EQ(properties.interfaceVersion, 2230);
    EXPECT_EQ(properties.reserved4, kHostFill4);
    EXPECT_EQ(properties.reserved5, kHostFill5);
    for (const char* text : {properties.name, properties.identifier, properties.about}) {
        ASSERT_NE(text, nullptr);
        EXPECT_NE(text, kHostText);
        EXPECT_GT(std::strlen(text), 0u);
    }
}

TEST_P(EveryLibrary, AnyOtherIndexWritesOnlyTheVersion) {
    for (int32_t index : {1, -1, 2, INT_MIN, INT_MAX}) {
        SCOPED_TRACE("index " + std::to_string(index));
        ModuleProperties properties = hostFilledProperties();
        const ModuleProperties before = properties;
        // A result of 0 does not mean an untouched struct: the version is written even when the
        // index is refused. The text comparisons below are on addresses, not on characters.
        EXPECT_EQ(library->getModuleProperties(index, &properties), 0);
        EXPECT_EQ(properties.interfaceVersion, 2230);
        EXPECT_EQ(properties.name, before.name);
        EXPECT_EQ(properties.identifier, before.identifier);
        EXPECT_EQ(properties.about, before.about);
        EXPECT_EQ(properties.reserved4, before.reserved4);
        EXPECT_EQ(properties.reserved5, before.reserved5);
    }
}

TEST_P(EveryLibrary, NullPropertiesAreRefused) {
    EXPECT_EQ(library->getModuleProperties(0, nullptr), 0);
    // Index 1 matters here too: the version is written for refused indexes as well, so the null
    // check has to cover that write and not just the texts.
    EXPECT_EQ(library->getModuleProperties(1, nullptr), 0);
}

TEST_P(EveryLibrary, RefusesEveryIndexAndKindButZeroAndOne) {
    struct Refusal {
        int32_t index;
        int32_t kind;
    };
    // Each pair has exactly one wrong value, so neither check can stand in for the other: {1, 1}
    // fails by its index alone, {0, 2} by its kind alone.
    for (const Refusal& refusal : {Refusal{1, 1}, Refusal{0, 0}, Refusal{0, 2}, Refusal{-1, 1},
                                   Refusal{0, -1}, Refusal{INT_MAX, 1}, Refusal{0, INT_MIN}}) {
        SCOPED_TRACE(std::to_string(refusal.index) + ", " + std::to_string(refusal.kind));
        EXPECT_EQ(library->makeModule(refusal.index, refusal.kind, nullptr, nullptr), nullptr);
    }
}

std::string libraryName(const testing::TestParamInfo<std::string>& info) {
    // The order must match allLibraries(), because the parameter's position picks the name. A path
    // cannot serve, since GoogleTest takes only letters, digits and underscores here. A fourth
    // library without a fourth name would read past the end of the array.
    static const char* const names[] = {"TestModule", "Decoder", "Selector"};
    return names[info.index];
}

INSTANTIATE_TEST_SUITE_P(Layer, EveryLibrary, testing::ValuesIn(allLibraries()), libraryName);

TEST(ModuleProperties, HandsOutTheDeliverablesOwnTexts) {
    ModuleProperties properties = hostFilledProperties();
    ASSERT_EQ(probeLibrary().getModuleProperties(0, &properties), 1);
    EXPECT_STREQ(properties.name, kName);
    EXPECT_STREQ(properties.identifier, kIdentifier);
    EXPECT_STREQ(properties.about, kAbout);
    // The texts are the library's constants: the same addresses on every call.
    ModuleProperties again{};
    probeLibrary().getModuleProperties(0, &again);
    EXPECT_EQ(again.name, properties.name);
    EXPECT_EQ(again.about, properties.about);
}

TEST(MakeModule, RefusalsAllocateNothing) {
    // The counters belong to the library but are read through an instance, so one has to exist
    // before the first reading. Its own allocation is then already part of `before`.
    const std::unique_ptr<HostInstance> witness = make();
    const ModuleState before = readState(*witness);
    EXPECT_EQ(probeLibrary().makeModule(1, 1, &answerNothing, nullptr), nullptr);
    EXPECT_EQ(probeLibrary().makeModule(0, 0, nullptr, nullptr), nullptr);
    EXPECT_EQ(probeLibrary().makeModule(0, 2, nullptr, nullptr), nullptr);
    const ModuleState after = readState(*witness);
    // The live count alone would miss an object that was allocated and freed again; the running
    // total of allocations catches that.
    EXPECT_EQ(after.allocations, before.allocations);
    EXPECT_EQ(after.liveObjects, before.liveObjects);
}

TEST(MakeModule, AFailedAllocationYieldsNullAndLeavesNothing) {
    const std::unique_ptr<HostInstance> witness = make();
    const int32_t liveBefore = readState(*witness).liveObjects;
    // The failure is armed through the witness but strikes the next object the library makes, so
    // no other instance may be created between this line and makeModule.
    steer(*witness, controlFailNextObject);
    EXPECT_EQ(probeLibrary().makeModule(0, 1, &answerNothing, nullptr), nullptr);
    EXPECT_EQ(readState(*witness).liveObjects, liveBefore);
    // Only that one allocation failed.
    const std::unique_ptr<HostInstance> next = make();
    EXPECT_EQ(readState(*witness).liveObjects, liveBefore + 1);
}

TEST(MakeModule, TwoInstancesAreTwoObjectsWithRecordsOfTheirOwn) {
    const std::unique_ptr<HostInstance> witness = make();
    const int32_t liveBefore = readState(*witness).liveObjects;
    const std::unique_ptr<HostInstance> first = make();
    const std::unique_ptr<HostInstance> second = make();
    EXPECT_EQ(readState(*witness).liveObjects, liveBefore + 2);
    EXPECT_NE(first->record(), second->record());
    EXPECT_NE(first->record()->object, second->record()->object);
    EXPECT_EQ(first->record()->hostData, first.get());
    EXPECT_EQ(second->record()->hostData, second.get());

    // Independent: a setting of one is not seen by the other.
    first->setSampleRate(96000.0f);
    // Only `first` is changed; the 44100 and 1024 read below are the values `second` had from its
    // creation.
    first->dispatch(DispatchOpcode::setBlockSize, 0, 32);
    EXPECT_EQ(readState(*second).sampleRate, 44100.0f);
    EXPECT_EQ(readState(*second).blockSize, 1024);
    EXPECT_TRUE(first->requests().empty());
    EXPECT_TRUE(second->requests().empty());
}

TEST(MakeModule, ANullCallbackStillMakesAnInstanceThatRunsWithoutAHost) {
    HostOptions options = hostPins(3);
    options.withCallback = false;
    const std::unique_ptr<HostInstance> instance = make(options);
    // This pin repeats to fill the host's count, so with the 3 pins of the options it would give a
    // full table. The count is asked through the callback, however, and without one it is 0.
    scriptPins(*instance, {pin(PinDataType::SampleBuffer, PinFlagAutoDuplicate)});
    instance->open();
    instance->process();
    instance->sendMidi(1, 0x90, 0);
    const ModuleState state = readState(*instance);
    // No host: a pin count of 0, hence no table; the routine is selected all the same.
    EXPECT_EQ(state.pinTable, nullptr);
    EXPECT_EQ(instance->record()->processRoutine, state.processReport);
    EXPECT_EQ(state.processFunction.routine, state.processReport);
    // Starting from -1 shows that the 0 below was really written.
    int32_t clock = -1;
    steer(*instance, controlSampleClock, 0, &clock);
    EXPECT_EQ(clock, 0);
    EXPECT_TRUE(instance->requests().empty());
    EXPECT_EQ(instance->close(), 1);
}

}  // namespace
}  // namespace layer_test
