// A helper that is late, or lost, costs nothing the host sent: the outputs hold their last
// values while no answer comes, the input of the pieces it missed waits and is played at frame
// 0 of the next piece that runs, a late answer's MIDI goes out at frame 0 of the next run
// (before that run's own), and a new helper's first run begins with all-notes-off and sustain
// off on each channel an output carried. How long a late helper has is time, not frames, and
// its answer is looked for before a restart is asked.
#include <signal.h>
#include <time.h>

#include "bridge/shared/futex_word.h"
#include "tests/bridge64/bridge_probe.h"
#include "tests/bridge64/helper_processes.h"

namespace probe {
namespace {

constexpr uint32_t kFrames = 64;

void sleepMilliseconds(long milliseconds) {
    const timespec step{milliseconds / 1000, (milliseconds % 1000) * 1000000L};
    nanosleep(&step, nullptr);
}

// Runs of `frames` without input until the MIDI output carries something (bounded): the run in
// which a late helper was taken back, or a new one played.
bool runUntilMidiComesOut(ProbeInstance* instance, uint32_t frames) {
    for (int attempt = 0; attempt < 5000; ++attempt) {
        instance->clearMidi();
        instance->run(frames);
        if (!instance->midiOut(0).empty()) {
            return true;
        }
        sleepMilliseconds(1);
    }
    return false;
}

class LateAnswerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        module_ = probe_.addEcho("echo");
        hosted_ = probe_.host(module_, false);
        ASSERT_NE(hosted_->instance(), nullptr);
        hosted_->setControl(0, 0.0f);  // nothing stripped
        hosted_->setControl(1, 0.0f);  // every channel
        hosted_->addMidi(0, 5, {0x90, 60, 100});
        hosted_->addMidi(0, 6, {0x92, 62, 100});
        hosted_->run(kFrames);
        ASSERT_EQ(hosted_->midiOut(0).size(), 2U);
        const std::vector<pid_t> helpers = runningHelpers();
        ASSERT_EQ(helpers.size(), 1U);
        helper_ = helpers[0];
    }
    void TearDown() override {
        if (helper_ > 0 && processState(helper_) == 'T') {
            kill(helper_, SIGCONT);
        }
    }
    // Output `o` holds `value` over the whole last run.
    void expectHeld(uint32_t o, float value) {
        EXPECT_EQ(framesOtherThan(*hosted_, o, 0, kFrames, value), "");
    }

    BridgeProbe probe_{Helper::fake};
    bridge::ModuleFile module_;
    Hosted hosted_;
    pid_t helper_ = -1;
};

TEST_F(LateAnswerTest, ItsAnswerAndTheInputMeanwhileComeOutAtTheNextRunsStart) {
    const std::array<float, 5> before = decoderValues({0x92, 62, 100});
    ASSERT_TRUE(signalAndSettle(helper_, SIGSTOP));
    // Missed: the helper has the piece, and answers it late.
    hosted_->clearMidi();
    hosted_->addMidi(0, 10, {0x80, 60, 0});
    hosted_->run(kFrames);
    EXPECT_TRUE(hosted_->midiOut(0).empty());
    for (uint32_t o = 0; o < 5; ++o) {
        expectHeld(o, before[o]);
    }
    // Not asked of it at all: kept for the next piece that runs.
    const uint32_t asked = requestsOf(helper_);
    hosted_->clearMidi();
    hosted_->addMidi(1, 3, {0xB2, 7, 99});
    hosted_->run(kFrames);
    EXPECT_EQ(requestsOf(helper_), asked);
    EXPECT_TRUE(hosted_->midiOut(0).empty());
    expectHeld(0, before[0]);

    ASSERT_TRUE(signalAndSettle(helper_, SIGCONT));
    // The next run looks for the late answer first: once it is there, the helper is taken back
    // however long a loaded machine took to let it answer.
    ASSERT_TRUE(awaitAnswered(helper_));
    ASSERT_TRUE(runUntilMidiComesOut(hosted_.instance.get(), kFrames));
    const std::vector<Midi> expected = {{0, {0x80, 60, 0}}, {0, {0xB2, 7, 99}}};
    EXPECT_EQ(hosted_->midiOut(0), expected);
    // The kept message played at the piece's first frame.
    expectHeld(0, decoderValues({0xB2, 7, 99})[0]);
    EXPECT_EQ(runningHelpers(), std::vector<pid_t>{helper_});
    EXPECT_EQ(missedPiecesOf(helper_), 1U);
    // The stop's streak: the miss and the run held after it.
    EXPECT_EQ(
        probe_.awaitLines({"urn:probe:echo (instance ", "missed 2 pieces", "taken back"}).size(),
        1U);
}

TEST_F(LateAnswerTest, ANewHelperBeginsWithEveryChannelsNotesAndSustainOff) {
    const std::array<float, 5> before = decoderValues({0x92, 62, 100});
    ASSERT_TRUE(signalAndSettle(helper_, SIGKILL));
    hosted_->clearMidi();
    hosted_->addMidi(0, 7, {0x80, 60, 0});
    hosted_->run(kFrames);
    expectHeld(0, before[0]);
    ASSERT_TRUE(runUntilMidiComesOut(hosted_.instance.get(), kFrames));
    const std::vector<Midi> expected = {{0, {0xB0, 123, 0}},
                                        {0, {0xB0, 64, 0}},
                                        {0, {0xB2, 123, 0}},
                                        {0, {0xB2, 64, 0}},
                                        {0, {0x80, 60, 0}}};
    EXPECT_EQ(hosted_->midiOut(0), expected);
    const std::vector<pid_t> after = runningHelpers();
    ASSERT_EQ(after.size(), 1U);
    EXPECT_NE(after[0], helper_);
    EXPECT_EQ(
        probe_
            .awaitLines({"urn:probe:echo (instance ", "ended (killed by SIGKILL)", "restarting it"})
            .size(),
        1U);
    EXPECT_EQ(probe_.awaitLines({"urn:probe:echo (instance ", "running again"}).size(), 1U);
    // And once sent, not again.
    hosted_->clearMidi();
    hosted_->run(kFrames);
    EXPECT_TRUE(hosted_->midiOut(0).empty());
}

// The decoder in the real helper: what it was sent while its helper was stopped reaches it.
TEST(LateDecoderTest, TheNoteOffOfAMissedPieceReachesTheModule) {
    const std::string missing = helperMissing(Helper::real);
    if (!missing.empty()) {
        GTEST_SKIP() << missing;
    }
    BridgeProbe probe(Helper::real);
    Hosted hosted = probe.host(probe.addDecoder("decoder"), false);
    ASSERT_NE(hosted->instance(), nullptr);
    hosted->setControl(0, 1.0f);
    hosted->addMidi(0, 0, {0x90, 60, 100});
    hosted->run(kFrames);
    const std::array<float, 5> on = decoderValues({0x90, 60, 100});
    ASSERT_EQ(framesOtherThan(*hosted, 0, 0, kFrames, on[0]), "");
    const std::vector<pid_t> helpers = runningHelpers();
    ASSERT_EQ(helpers.size(), 1U);
    ASSERT_TRUE(signalAndSettle(helpers[0], SIGSTOP));
    hosted->clearMidi();
    hosted->addMidi(0, 20, {0x80, 60, 0});
    hosted->run(kFrames);
    for (uint32_t o = 0; o < 5; ++o) {
        EXPECT_EQ(framesOtherThan(*hosted, o, 0, kFrames, on[o]), "") << "output " << o;
    }
    ASSERT_TRUE(signalAndSettle(helpers[0], SIGCONT));
    ASSERT_TRUE(awaitAnswered(helpers[0]));
    const std::array<float, 5> off = decoderValues({0x80, 60, 0});
    bool back = false;
    for (int attempt = 0; attempt < 5000 && !back; ++attempt) {
        hosted->clearMidi();
        hosted->run(kFrames);
        back = hosted->signalOut(0)[0] == off[0];
        if (!back) {
            sleepMilliseconds(1);
        }
    }
    EXPECT_TRUE(back);
    for (uint32_t o = 0; o < 5; ++o) {
        EXPECT_EQ(framesOtherThan(*hosted, o, 0, kFrames, off[o]), "") << "output " << o;
    }
    EXPECT_EQ(runningHelpers(), helpers);
}

// A helper late by a few milliseconds past its deadline, at block sizes whose period is longer
// than the grace (or near it): taken back with its state, never replaced.
struct Lateness {
    const char* name;
    double rate;
    uint32_t frames;
    uint32_t lateMilliseconds;
};

void PrintTo(const Lateness& lateness, std::ostream* out) {
    *out << lateness.name;
}

class GraceTest : public ::testing::TestWithParam<Lateness> {};

// The runs while the helper is late come within this long of the miss, by the test's clock;
// after it the test waits for the answer without a run, then runs: a run that a loaded machine
// delayed past the grace would have the helper replaced, rightly.
constexpr int64_t kLookingNanoseconds = 10000000;

// One try: "" when the helper was taken back and never replaced; kUndecided when the machine
// held a run of the test past its deadline or past the grace, which then decides nothing; else
// what went wrong.
constexpr const char* kUndecided = "undecided";

std::string tryGrace(const Lateness& late) {
    BridgeProbe probe(Helper::fake);
    Hosted hosted = probe.host(probe.addEcho("echo"), false, late.rate, true,
                               static_cast<int32_t>(late.frames));
    if (hosted->instance() == nullptr) {
        return "not instantiated";
    }
    const int64_t first = bridge::monotonicNanoseconds();
    hosted->run(late.frames);
    const std::vector<pid_t> helpers = runningHelpers();
    if (helpers.size() != 1) {
        return std::to_string(helpers.size()) + " helpers";
    }
    // The next period, as a host's comes: this instance alone in it, half the piece's time is
    // its wait, and the fake helper answers this much later than that.
    const auto period = static_cast<int64_t>(late.frames * 1e9 / late.rate);
    const timespec next{static_cast<time_t>((first + period) / 1000000000),
                        static_cast<long>((first + period) % 1000000000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) != 0) {
    }
    const auto budget = static_cast<uint32_t>(late.frames * 500.0 / late.rate);
    const uint32_t delay = budget + late.lateMilliseconds;
    hosted->clearMidi();
    hosted->addMidi(0, 0, {0x91, 1, 1});
    hosted->addMidi(0, 1,
                    {0xF4, static_cast<uint8_t>(delay % 128), static_cast<uint8_t>(delay / 128)});
    const int64_t missStart = bridge::monotonicNanoseconds();
    hosted->run(late.frames);
    const int64_t missEnd = bridge::monotonicNanoseconds();
    if (!hosted->midiOut(0).empty()) {
        // The helper answers `delay` after it has the piece at the earliest: a run that got the
        // answer was held past its deadline by the machine (its thread woke late and found the
        // answer there), and that try shows nothing of a late helper.
        return missEnd - missStart >= static_cast<int64_t>(delay) * 1000000
                   ? kUndecided
                   : "answered within its time, its run taking " +
                         std::to_string((missEnd - missStart) / 1000) + " us";
    }
    // The grace runs from the missed deadline, the budget after the run began at the earliest:
    // a run that ended before this cannot have found the grace over.
    const int64_t graceSure = missStart + static_cast<int64_t>(budget) * 1000000 + 50000000;
    int64_t lastLookEnd = missEnd;  // of the runs made before the answer was known to be in
    bool back = false;
    for (int attempt = 0; attempt < 2000 && !back; ++attempt) {
        const bool looking = bridge::monotonicNanoseconds() - missEnd < kLookingNanoseconds;
        if (looking) {
            sleepMilliseconds(1);
        } else if (!awaitAnswered(helpers[0])) {
            return "the late answer never came";
        }
        hosted->clearMidi();
        hosted->run(late.frames);
        if (looking) {
            lastLookEnd = bridge::monotonicNanoseconds();
        }
        back = !hosted->midiOut(0).empty();
    }
    std::string failure;
    if (!back) {
        failure = "never taken back";
    } else if (hosted->midiOut(0) != std::vector<Midi>{{0, {0x91, 1, 1}}}) {
        failure = "other MIDI than the late answer's";
    } else if (runningHelpers() != helpers) {
        failure = "the helper was replaced";
    }
    for (const std::string& line : probe.log().lines()) {
        if (failure.empty() && line.find("restarting") != std::string::npos) {
            failure = line;
        }
    }
    // A replacement after a run the machine held past the grace is right: that try decides
    // nothing.
    return !failure.empty() && lastLookEnd >= graceSure ? kUndecided : failure;
}

TEST_P(GraceTest, AHelperLateWithinTheGraceIsTakenBack) {
    std::string outcome = kUndecided;
    for (int tries = 0; tries < 5 && outcome == kUndecided; ++tries) {
        outcome = tryGrace(GetParam());
    }
    EXPECT_EQ(outcome, "");
}

INSTANTIATE_TEST_SUITE_P(Sizes, GraceTest,
                         ::testing::Values(Lateness{"frames4096_48kHz_late7ms", 48000.0, 4096, 7},
                                           Lateness{"frames1024_48kHz_late20ms", 48000.0, 1024, 20},
                                           Lateness{"frames512_8kHz_late8ms", 8000.0, 512, 8}),
                         [](const ::testing::TestParamInfo<Lateness>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace probe
