// deactivate and activate reset the instance as a host expects: the module fresh (a note held
// before is gone), nothing kept from before played after, the misses forgotten, and every
// channel an output carried given all-notes-off.
#include <signal.h>

#include "tests/bridge64/bridge_probe.h"
#include "tests/bridge64/helper_processes.h"

namespace probe {
namespace {

constexpr uint32_t kFrames = 64;

class ActivationTest : public ::testing::TestWithParam<Helper> {
  protected:
    void SetUp() override {
        const std::string missing = helperMissing(GetParam());
        if (!missing.empty()) {
            GTEST_SKIP() << missing;
        }
        probe_ = std::make_unique<BridgeProbe>(GetParam());
    }
    std::unique_ptr<BridgeProbe> probe_;
};

TEST_P(ActivationTest, ANoteHeldBeforeDeactivateIsGoneAfterActivate) {
    Hosted hosted = probe_->host(probe_->addDecoder("decoder"), false);
    ASSERT_NE(hosted->instance(), nullptr);
    hosted->setControl(0, 1.0f);
    hosted->addMidi(0, 0, {0x90, 60, 100});
    hosted->run(kFrames);
    const std::array<float, 5> on = decoderValues({0x90, 60, 100});
    ASSERT_EQ(framesOtherThan(*hosted, 0, 0, kFrames, on[0]), "");
    const std::vector<pid_t> before = runningHelpers();
    hosted->deactivate();
    hosted->activate();
    hosted->clearMidi();
    hosted->run(kFrames);
    for (uint32_t o = 0; o < 5; ++o) {
        EXPECT_EQ(framesOtherThan(*hosted, o, 0, kFrames, 0.0f), "") << "output " << o;
    }
    const std::vector<pid_t> after = runningHelpers();
    ASSERT_EQ(after.size(), 1U);
    EXPECT_NE(after, before);
    // A fresh module plays as the first did.
    hosted->addMidi(0, 3, {0x91, 2, 3});
    hosted->run(kFrames);
    EXPECT_EQ(framesOtherThan(*hosted, 0, 3, kFrames, decoderValues({0x91, 2, 3})[0]), "");
}

// Activated again without a run in between: the helper has no history to lose and stays.
TEST_P(ActivationTest, AHelperThatNeverPlayedIsKept) {
    Hosted hosted = probe_->host(probe_->addDecoder("decoder"), false);
    ASSERT_NE(hosted->instance(), nullptr);
    const std::vector<pid_t> before = runningHelpers();
    hosted->deactivate();
    hosted->activate();
    EXPECT_EQ(runningHelpers(), before);
}

INSTANTIATE_TEST_SUITE_P(Helpers, ActivationTest, ::testing::Values(Helper::fake, Helper::real),
                         [](const auto& info) { return std::string(helperName(info.param)); });

TEST(ActivationMissTest, ALateHelpersStateAndTheInputKeptForItAreForgotten) {
    BridgeProbe probe(Helper::fake);
    Hosted hosted = probe.host(probe.addEcho("echo"), false);
    ASSERT_NE(hosted->instance(), nullptr);
    hosted->addMidi(0, 5, {0x93, 60, 100});
    hosted->run(kFrames);
    ASSERT_EQ(hosted->midiOut(0).size(), 1U);
    const std::vector<pid_t> before = runningHelpers();
    ASSERT_EQ(before.size(), 1U);
    ASSERT_TRUE(signalAndSettle(before[0], SIGSTOP));
    hosted->clearMidi();
    hosted->addMidi(0, 1, {0x83, 60, 0});
    hosted->run(kFrames);  // missed
    hosted->clearMidi();
    hosted->addMidi(0, 2, {0xB3, 1, 1});
    hosted->run(kFrames);  // kept for later
    hosted->deactivate();
    hosted->activate();
    EXPECT_FALSE(alive(before[0]));
    hosted->clearMidi();
    hosted->run(kFrames);
    // Channel 4's notes and sustain off, and nothing of what came while the helper was late.
    EXPECT_EQ(hosted->midiOut(0), (std::vector<Midi>{{0, {0xB3, 123, 0}}, {0, {0xB3, 64, 0}}}));
    EXPECT_EQ(framesOtherThan(*hosted, 0, 0, kFrames, 0.0f), "");
    const std::vector<pid_t> after = runningHelpers();
    ASSERT_EQ(after.size(), 1U);
    EXPECT_EQ(missedPiecesOf(after[0]), 0U);
}

}  // namespace
}  // namespace probe
