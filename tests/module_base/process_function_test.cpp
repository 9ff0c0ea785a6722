// The process routine through the record, selectProcessFunction and the equality rule.
#include "tests/module_base/layer_host.h"

namespace layer_test {
namespace {

// Checks which routine the record runs and when the module announces a new one to the host. The
// tests make an instance, ask the module for its own routine addresses with readState, then go
// through open, select or steer and compare the host's request log. clearRequests has to come
// between the set-up and the step under test, because open and a first selection leave requests of
// their own. The parameterised suite at the end sends pairs of values down the same path to fix
// when two of them count as equal.
constexpr int32_t kChanged = op(HostOpcode::processFunctionChanged);

TEST(ProcessRoutine, BeforeOpenIsTheEmptyRoutine) {
    const std::unique_ptr<HostInstance> instance = make(hostPins(1));
    const ModuleState state = readState(*instance);
    // The expected address comes from the module through readState, because the library's symbols
    // are local and the test cannot name the routine.
    EXPECT_EQ(instance->record()->processRoutine, state.processNothing);
    instance->process();
    instance->process();
    // The log stays empty although readState went through command12: steering values are handled
    // without a report.
    EXPECT_TRUE(instance->requests().empty());
}

TEST(ProcessRoutine, AfterOpenTheRecordRunsTheSelectedRoutineOnTheObject) {
    const std::unique_ptr<HostInstance> instance = opened({pin(PinDataType::Midi)}, 1);
    const ModuleState state = readState(*instance);
    EXPECT_EQ(instance->record()->processRoutine, state.processReport);
    // The module's open selects first, then builds its table.
    const std::vector<int32_t> open = opcodes(*instance);
    // ASSERT stops the test here, since open[0] and open[1] would read past the end of a shorter
    // list.
    ASSERT_GE(open.size(), 2u);
    EXPECT_EQ(open[0], kChanged);
    EXPECT_EQ(open[1], op(HostOpcode::getTotalPinCount));
    // Position 0 alone would not rule out a second announcement. Comparing the whole filtered list
    // shows exactly one, with all arguments 0.
    EXPECT_EQ(requestsWith(*instance, kChanged),
              std::vector<HostRequest>{request(*instance, kChanged)});

    instance->clearRequests();
    instance->process();
    EXPECT_EQ(instance->requests(),
              std::vector<HostRequest>{request(*instance, reportProcess, 0, 0, state.object)});
}

TEST(SelectProcessFunction, TheCurrentValueAgainSendsNothing) {
    const std::unique_ptr<HostInstance> instance = make();
    const ModuleState state = readState(*instance);
    // Equal to what a module holds before open: the empty routine with three zero words.
    select(*instance, {state.processNothing, 0, 0, 0});
    EXPECT_TRUE(instance->requests().empty());
    instance->open();
    // open has just announced processReport, so that request must go before the repeat is tested.
    instance->clearRequests();
    select(*instance, {state.processReport, 0, 0, 0});
    EXPECT_TRUE(instance->requests().empty());
}

// The library's recording observer that, while told what was chosen, checks at each
// processFunctionChanged that the record and the member already hold it.
class ChangeCheck : public host::RecordingObserver {
  public:
    // The base call comes first so that a request is recorded even when the check returns early.
    void requestMade(const HostRequest& request) override {
        RecordingObserver::requestMade(request);
        // A null `chosen` switches the check off. `state` is dereferenced only beyond this point,
        // so it must be set before `chosen` is.
        if (chosen == nullptr || request.opcode != HostOpcode::processFunctionChanged) {
            return;
        }
        // Without this count a missing announcement would go unnoticed, as the expectations below
        // would simply not run.
        ++heard;
        EXPECT_EQ(request.record->processRoutine, chosen->routine);
        // Reads the live member through its address. The processFunction copy inside ModuleState
        // dates from before the selection and would still show the old value.
        EXPECT_EQ(words(*state->processFunctionAddress), words(*chosen));
    }
    const ModuleState* state = nullptr;
    // Points at a local of the test that is destroyed before the instance, so the test sets it
    // back to null before requests can outlive it.
    const ProcessFunction* chosen = nullptr;
    int32_t heard = 0;
};

TEST(SelectProcessFunction, ANewValueIsInPlaceWhenTheHostHearsOfIt) {
    auto check = std::make_shared<ChangeCheck>();
    HostOptions options;
    options.observer = check;
    const std::unique_ptr<HostInstance> instance = make(options);
    const ModuleState state = readState(*instance);
    const ProcessFunction chosen = {state.processReport, 0, 0, 0};
    check->state = &state;
    check->chosen = &chosen;
    select(*instance, chosen);
    EXPECT_EQ(check->heard, 1);
    EXPECT_EQ(instance->requests(), std::vector<HostRequest>{request(*instance, kChanged)});

    // The routine runs through the record from then on.
    check->chosen = nullptr;
    instance->clearRequests();
    instance->process();
    EXPECT_EQ(opcodes(*instance), std::vector<int32_t>{reportProcess});
}

// The layer's own routine for a module that works only at open and in events: selected in its
// plain stored form with one processFunctionChanged (none for the same value again), then one
// sleep request with every argument 0 for each process call.
TEST(ProcessRoutine, TheLayersSleepRoutineOnlyAsksForSleep) {
    const std::unique_ptr<HostInstance> instance = make();
    const ModuleState state = readState(*instance);
    steer(*instance, controlSelectSleep);
    steer(*instance, controlSelectSleep);
    EXPECT_EQ(instance->requests(), std::vector<HostRequest>{request(*instance, kChanged)});
    EXPECT_EQ(instance->record()->processRoutine, state.processSleep);
    // The record shows only the routine, so the other three stored words are checked on the member
    // itself.
    EXPECT_EQ(words(*state.processFunctionAddress),
              words(ProcessFunction{state.processSleep, 0, 0, 0}));

    instance->clearRequests();
    instance->process();
    instance->process();
    const HostRequest sleep = request(*instance, op(HostOpcode::sleep));
    EXPECT_EQ(instance->requests(), (std::vector<HostRequest>{sleep, sleep}));
}

// Which routine a case uses: none, the layer's empty one, or the test module's own.
enum class Routine { none, nothing, report };

// A ProcessFunction with its routine given by kind, because the parameters are built before any
// instance can supply addresses. resolve fills in the address at run time.
struct Stored {
    Routine routine;
    int32_t adjustment;
    int32_t virtualBaseOffset;
    int32_t virtualBaseIndex;
};

struct EqualityCase {
    const char* name;
    Stored first;
    Stored second;
    bool equal;
};

// googletest finds this by argument-dependent lookup and prints the case name instead of the raw
// bytes.
void PrintTo(const EqualityCase& c, std::ostream* out) {
    *out << c.name;
}

class ProcessFunctionEquality : public testing::TestWithParam<EqualityCase> {
  protected:
    static ProcessFunction resolve(const Stored& stored, const ModuleState& state) {
        const ModuleRoutine routine = stored.routine == Routine::none      ? nullptr
                                      : stored.routine == Routine::nothing ? state.processNothing
                                                                           : state.processReport;
        return {routine, stored.adjustment, stored.virtualBaseOffset, stored.virtualBaseIndex};
    }
};

// Selecting `second` after `first` is a change exactly when the two differ; an equal value is
// neither stored nor announced.
TEST_P(ProcessFunctionEquality, DecidesWhetherASelectionIsAChange) {
    const std::unique_ptr<HostInstance> instance = make();
    const ModuleState state = readState(*instance);
    const ProcessFunction first = resolve(GetParam().first, state);
    const ProcessFunction second = resolve(GetParam().second, state);
    // This first selection may be a change itself, for example from the empty routine to
    // processReport, so its request is dropped before the second one.
    select(*instance, first);
    instance->clearRequests();

    select(*instance, second);
    EXPECT_EQ(requestsWith(*instance, kChanged).size(), GetParam().equal ? 0u : 1u);
    // For {none, 0, 0, 0} then {none, 5, 6, 7} the values are equal, so no request is sent and the
    // member must still hold 0, 0, 0. Comparing all words catches a silent store that the equality
    // rule would hide.
    const ProcessFunction& kept = GetParam().equal ? first : second;
    EXPECT_EQ(words(readState(*instance).processFunction), words(kept));
    EXPECT_EQ(instance->record()->processRoutine, kept.routine);
}

INSTANTIATE_TEST_SUITE_P(
    Rule, ProcessFunctionEquality,
    testing::Values(
        EqualityCase{"NullWithMinusOneEqualsAllZero",
                     {Routine::none, 0, 0, -1},
                     {Routine::none, 0, 0, 0},
                     true},
        EqualityCase{"NullEqualsNullWhateverElseIsStored",
                     {Routine::none, 0, 0, 0},
                     {Routine::none, 5, 6, 7},
                     true},
        EqualityCase{
            "SameRoutineSameWords", {Routine::report, 0, 0, 0}, {Routine::report, 0, 0, 0}, true},
        EqualityCase{
            "AdjustmentDiffers", {Routine::report, 0, 0, 0}, {Routine::report, 4, 0, 0}, false},
        EqualityCase{"VirtualBaseOffsetDiffers",
                     {Routine::report, 0, 0, 0},
                     {Routine::report, 0, 4, 0},
                     false},
        EqualityCase{"VirtualBaseIndexDiffers",
                     {Routine::report, 0, 0, 0},
                     {Routine::report, 0, 0, -1},
                     false},
        EqualityCase{
            "RoutineDiffers", {Routine::report, 0, 0, 0}, {Routine::nothing, 0, 0, 0}, false},
        EqualityCase{
            "RoutineThenNull", {Routine::report, 0, 0, 0}, {Routine::none, 0, 0, 0}, false},
        EqualityCase{"NullThenRoutineWithTheSameWords",
                     {Routine::none, 0, 0, -1},
                     {Routine::report, 0, 0, -1},
                     false}),
    [](const testing::TestParamInfo<EqualityCase>& info) { return info.param.name; });

}  // namespace
}  // namespace layer_test
