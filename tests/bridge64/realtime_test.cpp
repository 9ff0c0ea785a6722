// run() on a real-time thread of the probe: no allocation, no lock, no system call but futex,
// whatever the number of frames, with MIDI in and out, and through what goes wrong: a miss, a
// late answer taken back, a wait while free-wheeling, a lost helper and its restart.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "bridge/shared/futex_word.h"
#include "tests/bridge64/bridge_probe.h"
#include "tests/bridge64/helper_processes.h"
#include "tests/bridge64/realtime_watch.h"

namespace probe {
namespace {

// Each size is played this many times under a single watch, so a fault that comes only on some
// runs still lands in the counts.
constexpr int kRuns = 2000;
// A run longer than 8192 frames is played in pieces, so 10000 takes two, of 8192 and 1808 frames,
// while the smaller sizes fit in one.
constexpr uint32_t kSizes[] = {64, 256, 1024, 10000};

// The watch sees what it is meant to: an allocation, a release, a lock and a system call.
TEST(RealtimeWatch, SeesEachKindOfFault) {
    std::mutex mutex;
    const RealtimeCounts counts = watchRealtime([&] {
        // Volatile keeps the compiler from dropping the malloc and free as a useless pair, which
        // would leave both counts at 0.
        void* volatile block = std::malloc(16);
        std::free(block);
        mutex.lock();
        mutex.unlock();
        (void)getppid();
    });
    EXPECT_EQ(counts.allocations, 1U);
    EXPECT_EQ(counts.releases, 1U);
    EXPECT_EQ(counts.locks, 1U);
    EXPECT_GE(counts.systemCalls, 1U);
}

using RealtimeCase = std::tuple<Helper, bool>;  // helper, with a worker

class RealtimeTest : public ::testing::TestWithParam<RealtimeCase> {
  protected:
    void SetUp() override {
        const std::string missing = helperMissing(std::get<0>(GetParam()));
        // A skip in SetUp keeps the test body from running, so probe_ is not used while it is
        // still null.
        if (!missing.empty()) {
            GTEST_SKIP() << missing;
        }
        probe_ = std::make_unique<BridgeProbe>(std::get<0>(GetParam()));
    }
    void expectRealtime(const bridge::ModuleFile& module, uint32_t midiInputs);
    std::unique_ptr<BridgeProbe> probe_;
};

void RealtimeTest::expectRealtime(const bridge::ModuleFile& module, uint32_t midiInputs) {
    // The instance is made before the watch starts, on the test's own thread, so what
    // instantiation allocates or locks is not counted.
    Hosted hosted = probe_->host(module, std::get<1>(GetParam()));
    ASSERT_NE(hosted->instance(), nullptr);
    hosted->setControl(0, 1.0f);
    for (uint32_t frames : kSizes) {
        SCOPED_TRACE(frames);
        const RealtimeCounts counts = watchRealtime([&] {
            for (int r = 0; r < kRuns; ++r) {
                // addMidi appends, so without this the sequences would grow from run to run.
                hosted->clearMidi();
                for (uint32_t input = 0; input < midiInputs; ++input) {
                    // The note's frame moves through the run: with 64 frames, run 70 puts it at
                    // frame 6. It is at most frames - 1, so the controller added next keeps the
                    // sequence in frame order.
                    hosted->addMidi(input, static_cast<uint32_t>(r) % frames,
                                    {0x90, static_cast<uint8_t>(r & 0x7F), 1});
                    // The input's number is a data byte, so the check after the watch can tell
                    // whose message came last. With two inputs both controllers share the last
                    // frame, and port order lets input 1 win.
                    hosted->addMidi(input, frames - 1, {0xB0, static_cast<uint8_t>(input), 2});
                }
                hosted->run(frames);
            }
        });
        EXPECT_EQ(counts.allocations, 0U);
        EXPECT_EQ(counts.releases, 0U);
        EXPECT_EQ(counts.locks, 0U);
        EXPECT_EQ(counts.systemCalls, 0U) << "system calls " << counts.callNumbers;
        // The runs were played, not silenced: the last message holds at the last frame.
        EXPECT_EQ(hosted->signalOut(0)[frames - 1],
                  decoderValues({0xB0, static_cast<uint8_t>(midiInputs - 1), 2})[0]);
    }
}

TEST_P(RealtimeTest, TheDecoderRunsWithoutAllocationLockOrSystemCall) {
    expectRealtime(probe_->addDecoder("decoder"), 1);
}

TEST_P(RealtimeTest, MidiBothWaysRunsWithoutAllocationLockOrSystemCall) {
    if (std::get<0>(GetParam()) != Helper::fake) {
        GTEST_SKIP() << "the decoder has no MIDI output";
    }
    using bridge::PortKind;
    bridge::ModuleFile module;
    module.uri = "urn:probe:echo";
    module.library = probe_->bundle().library();
    module.ports = {{PortKind::midiInput, 0},  {PortKind::midiInput, 1},
                    {PortKind::midiOutput, 0}, {PortKind::signalInput, 0},
                    {PortKind::control, 0},    {PortKind::signalOutput, 0}};
    // The 2 must match the MIDI inputs listed above, as expectRealtime writes to ordinals 0 and 1.
    expectRealtime(probe_->bundle().add("echo", module), 2);
}

// The watched thread and a thread that signals the helper take turns through `step`: each side
// waits, spinning (no system call), for the other's number.
void awaitStep(const std::atomic<int>& step, int wanted) {
    while (step.load() != wanted) {
        bridge::cpuRelax();
    }
}

TEST(RealtimeTroubleTest, MissesLateAnswersFreeWheelingAndRestartsRunWithoutSystemCalls) {
    BridgeProbe probe(Helper::fake);
    Hosted hosted = probe.host(probe.addEcho("echo"), false);
    ASSERT_NE(hosted->instance(), nullptr);
    const std::vector<pid_t> helpers = runningHelpers();
    ASSERT_EQ(helpers.size(), 1U);
    std::atomic<int> step{0};
    std::atomic<bool> settled{true};
    // The signals, off the watched thread.
    std::thread signals([&] {
        awaitStep(step, 1);
        settled = signalAndSettle(helpers[0], SIGSTOP) && settled;
        step = 2;
        awaitStep(step, 3);
        settled = signalAndSettle(helpers[0], SIGCONT) && settled;
        // The late answer is in before the next run looks for it: taken back, however long a
        // loaded machine took to let the helper run again.
        settled = awaitAnswered(helpers[0]) && settled;
        step = 4;
        awaitStep(step, 5);
        settled = signalAndSettle(helpers[0], SIGKILL) && settled;
        step = 6;
    });
    int takenBack = 0;
    const RealtimeCounts counts = watchRealtime([&] {
        // The instance's first run, on this thread: it notes the thread for the helper (one
        // FUTEX_WAKE), and the filter sees it too.
        hosted->run(64);
        step = 1;
        awaitStep(step, 2);
        // A miss, then pieces held with their input kept.
        for (int r = 0; r < 3; ++r) {
            hosted->clearMidi();
            hosted->addMidi(0, static_cast<uint32_t>(r), {0x90, static_cast<uint8_t>(r), 1});
            hosted->run(64);
        }
        step = 3;
        awaitStep(step, 4);
        // The late answer taken back.
        for (int r = 0; r < 1000000 && takenBack == 0; ++r) {
            hosted->clearMidi();
            hosted->run(64);
            takenBack = hosted->midiOutCount(0) == 0 ? 0 : r + 1;
        }
        // Free-wheeling: a piece that takes its helper three times its usual time.
        hosted->setFreeWheeling(true);
        hosted->clearMidi();
        hosted->addMidi(0, 0, {0xF4, 96, 0});
        hosted->run(64);
        step = 5;
        awaitStep(step, 6);
        // The lost helper: while free-wheeling its end is waited for, then the new one's start.
        hosted->clearMidi();
        hosted->addMidi(0, 1, {0x95, 1, 1});
        hosted->run(64);
        hosted->setFreeWheeling(false);
        for (int r = 0; r < 10; ++r) {
            hosted->clearMidi();
            hosted->run(64);
        }
    });
    signals.join();
    EXPECT_TRUE(settled);
    EXPECT_GT(takenBack, 0);
    EXPECT_EQ(counts.allocations, 0U);
    EXPECT_EQ(counts.releases, 0U);
    EXPECT_EQ(counts.locks, 0U);
    EXPECT_EQ(counts.systemCalls, 0U) << "system calls " << counts.callNumbers;
    const std::vector<pid_t> after = runningHelpers();
    ASSERT_EQ(after.size(), 1U);
    EXPECT_NE(after[0], helpers[0]);
    // The streak of the stop: the miss and the two runs held after it (a piece the loaded
    // machine made late on its own is a streak of one piece, a line of its own).
    EXPECT_EQ(probe.awaitLines({"urn:probe:echo", "missed 3 pieces", "taken back"}).size(), 1U);
    EXPECT_EQ(probe.awaitLines({"urn:probe:echo", "while the host was free-wheeling"}).size(), 1U);
    EXPECT_EQ(probe.awaitLines({"urn:probe:echo", "running again"}).size(), 1U);
}

INSTANTIATE_TEST_SUITE_P(Helpers, RealtimeTest,
                         ::testing::Combine(::testing::Values(Helper::fake, Helper::real),
                                            ::testing::Bool()),
                         [](const auto& info) {
                             return std::string(helperName(std::get<0>(info.param))) +
                                    (std::get<1>(info.param) ? "_worker" : "_ownThread");
                         });

}  // namespace
}  // namespace probe
