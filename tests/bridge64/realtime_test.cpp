// run() on a real-time thread of the probe: no allocation, no lock, no system call but futex,
// whatever the number of frames, with MIDI in and out.
#include <unistd.h>

#include <cstdlib>
#include <mutex>

#include "tests/bridge64/bridge_probe.h"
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

INSTANTIATE_TEST_SUITE_P(Helpers, RealtimeTest,
                         ::testing::Combine(::testing::Values(Helper::fake, Helper::real),
                                            ::testing::Bool()),
                         [](const auto& info) {
                             return std::string(helperName(std::get<0>(info.param))) +
                                    (std::get<1>(info.param) ? "_worker" : "_ownThread");
                         });

}  // namespace
}  // namespace probe
