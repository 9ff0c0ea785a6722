// A helper that dies or stops: the instance's outputs hold their last values (each run returns),
// and once the helper has ended, or let a grace go by without answering, a new one is started
// off the real-time thread (whether or not the host has a worker), which from then on plays
// exactly again, with every control back.
#include <signal.h>
#include <time.h>

#include <cstdio>
#include <tuple>

#include "tests/bridge64/bridge_probe.h"
#include "tests/bridge64/helper_processes.h"

namespace probe {
namespace {

constexpr uint32_t kChannel = 1;
constexpr uint32_t kFrames = 64;

using RestartCase = std::tuple<Helper, bool, int>;  // helper, with a worker, the signal

class RestartTest : public ::testing::TestWithParam<RestartCase> {
  protected:
    void SetUp() override {
        const std::string missing = helperMissing(std::get<0>(GetParam()));
        if (!missing.empty()) {
            GTEST_SKIP() << missing;
        }
        probe_ = std::make_unique<BridgeProbe>(std::get<0>(GetParam()));
        module_ = probe_->addDecoder("decoder");
    }
    std::unique_ptr<BridgeProbe> probe_;
    bridge::ModuleFile module_;
};

bool holds(const ProbeInstance& instance, const std::array<float, 5>& values) {
    for (uint32_t o = 0; o < 5; ++o) {
        if (!framesOtherThan(instance, o, 0, kFrames, values[o]).empty()) {
            return false;
        }
    }
    return true;
}

void sleepMilliseconds(long milliseconds) {
    const timespec step{0, milliseconds * 1000000L};
    nanosleep(&step, nullptr);
}

TEST_P(RestartTest, HeldThenExactOutputsWithTheControlsBack) {
    Hosted hosted = probe_->host(module_, std::get<1>(GetParam()));
    ASSERT_NE(hosted->instance(), nullptr);
    hosted->setControl(0, 1.0f);
    hosted->setControl(kChannel, 3.0f);
    hosted->addMidi(0, 0, {0x92, 10, 20});
    hosted->run(kFrames);
    ASSERT_TRUE(holds(*hosted, decoderValues({0x92, 10, 20})));

    const std::vector<pid_t> before = runningHelpers();
    ASSERT_EQ(before.size(), 1U);
    ASSERT_EQ(kill(before[0], std::get<2>(GetParam())), 0);
    // The values from before the loss, until a new helper's decoder plays: without input it
    // starts silent.
    const std::array<float, 5> held = decoderValues({0x92, 10, 20});
    hosted->clearMidi();
    for (int r = 0; r < 3; ++r) {
        hosted->run(kFrames);
        EXPECT_TRUE(holds(*hosted, held) || holds(*hosted, {0, 0, 0, 0, 0})) << "run " << r;
    }

    // Back once a message plays again; bounded, as the helper has ten seconds to start.
    const std::array<float, 5> taken = decoderValues({0x92, 11, 21});
    bool back = false;
    for (int attempt = 0; attempt < 3000 && !back; ++attempt) {
        hosted->clearMidi();
        hosted->addMidi(0, 0, {0x92, 11, 21});
        hosted->run(kFrames);
        back = holds(*hosted, taken);
        if (!back) {
            sleepMilliseconds(10);
        }
    }
    ASSERT_TRUE(back);
    // Channel 3 is still chosen: a message on channel 5 changes nothing.
    hosted->clearMidi();
    hosted->addMidi(0, 0, {0x94, 12, 22});
    hosted->run(kFrames);
    EXPECT_TRUE(holds(*hosted, taken));

    EXPECT_FALSE(alive(before[0]));
    const std::vector<pid_t> after = runningHelpers();
    ASSERT_EQ(after.size(), 1U);
    EXPECT_NE(after[0], before[0]);
}

INSTANTIATE_TEST_SUITE_P(Helpers, RestartTest,
                         ::testing::Combine(::testing::Values(Helper::fake, Helper::real),
                                            ::testing::Bool(), ::testing::Values(SIGKILL, SIGSTOP)),
                         [](const auto& info) {
                             return std::string(helperName(std::get<0>(info.param))) +
                                    (std::get<1>(info.param) ? "_worker_" : "_ownThread_") +
                                    (std::get<2>(info.param) == SIGKILL ? "killed" : "stopped");
                         });

// A helper that answers late (stopped for a while) is taken back: runs that hold the outputs,
// then the same process with the module's state as it was, no restart.
class LateHelperTest : public ::testing::TestWithParam<std::tuple<Helper, bool>> {};

TEST_P(LateHelperTest, IsTakenBackWithItsState) {
    const std::string missing = helperMissing(std::get<0>(GetParam()));
    if (!missing.empty()) {
        GTEST_SKIP() << missing;
    }
    BridgeProbe probe(std::get<0>(GetParam()));
    const bridge::ModuleFile module = probe.addDecoder("decoder");
    Hosted hosted = probe.host(module, std::get<1>(GetParam()));
    ASSERT_NE(hosted->instance(), nullptr);
    hosted->setControl(0, 1.0f);
    hosted->addMidi(0, 0, {0x93, 10, 20});
    hosted->run(kFrames);
    const std::array<float, 5> held = decoderValues({0x93, 10, 20});
    ASSERT_TRUE(holds(*hosted, held));
    const std::vector<pid_t> before = runningHelpers();
    ASSERT_EQ(before.size(), 1U);

    ASSERT_TRUE(signalAndSettle(before[0], SIGSTOP));
    hosted->clearMidi();
    const uint32_t asked = requestsOf(before[0]);
    hosted->run(1);
    EXPECT_EQ(hosted->signalOut(0)[0], held[0]);
    // While it is late, runs hold the outputs at once: nothing more is asked of it, so none
    // waits.
    for (int r = 0; r < 5; ++r) {
        hosted->run(1);
        EXPECT_EQ(hosted->signalOut(0)[0], held[0]);
    }
    EXPECT_EQ(requestsOf(before[0]), asked + 1);
    EXPECT_EQ(missedPiecesOf(before[0]), 1U);
    ASSERT_TRUE(signalAndSettle(before[0], SIGCONT));
    // A run looks for the late answer before anything else: once it is there, the next run
    // takes the helper back, however long the machine took to let it answer.
    ASSERT_TRUE(awaitAnswered(before[0]));
    hosted->run(1);
    // Taken back, and asked for the run's piece.
    EXPECT_EQ(requestsOf(before[0]), asked + 2);
    // The stop's streak: the miss and the five runs held after it.
    EXPECT_EQ(
        probe.awaitLines({"urn:probe:decoder (instance ", "missed 6 pieces", "taken back"}).size(),
        1U);
    // With the module's state: a piece it answers in time plays the values from before (a
    // fresh module's are 0). One the machine made late is taken back in turn.
    bool answered = false;
    for (int attempt = 0; attempt < 100 && !answered; ++attempt) {
        ASSERT_TRUE(awaitAnswered(before[0]));
        const uint32_t missed = missedPiecesOf(before[0]);
        hosted->run(kFrames);
        answered = missedPiecesOf(before[0]) == missed;
    }
    ASSERT_TRUE(answered);
    EXPECT_TRUE(holds(*hosted, held));
    EXPECT_EQ(runningHelpers(), before);
    for (const std::string& line : probe.log().lines()) {
        EXPECT_EQ(line.find("restarting"), std::string::npos) << line;
    }
}

INSTANTIATE_TEST_SUITE_P(Helpers, LateHelperTest,
                         ::testing::Combine(::testing::Values(Helper::fake, Helper::real),
                                            ::testing::Bool()),
                         [](const auto& info) {
                             return std::string(helperName(std::get<0>(info.param))) +
                                    (std::get<1>(info.param) ? "_worker" : "_ownThread");
                         });

// A helper that cannot start again (its library gone) is logged once and tried again a second
// later, until it starts.
class FailedRestartTest : public ::testing::TestWithParam<bool> {};

TEST_P(FailedRestartTest, IsLoggedOnceAndTriedAgainUntilItStarts) {
    BridgeProbe probe(Helper::fake);
    const bridge::ModuleFile module = probe.addDecoder("decoder");
    Hosted hosted = probe.host(module, GetParam());
    ASSERT_NE(hosted->instance(), nullptr);
    hosted->setControl(0, 1.0f);
    const std::string library = probe.bundle().path() + "/" + module.library;
    ASSERT_EQ(std::rename(library.c_str(), (library + ".away").c_str()), 0);
    const std::vector<pid_t> before = runningHelpers();
    ASSERT_EQ(before.size(), 1U);
    kill(before[0], SIGKILL);

    const auto restartFailures = [&] {
        int count = 0;
        for (const std::string& line : probe.log().lines()) {
            count += line.find("did not start again") != std::string::npos ? 1 : 0;
        }
        return count;
    };
    for (int attempt = 0; attempt < 2000 && restartFailures() == 0; ++attempt) {
        hosted->run(kFrames);
        sleepMilliseconds(10);
    }
    ASSERT_EQ(restartFailures(), 1);
    EXPECT_NE(probe.log().lines().back().find("fake-module.so"), std::string::npos);
    ASSERT_EQ(std::rename((library + ".away").c_str(), library.c_str()), 0);

    const std::array<float, 5> taken = decoderValues({0x90, 1, 2});
    bool back = false;
    for (int attempt = 0; attempt < 3000 && !back; ++attempt) {
        hosted->clearMidi();
        hosted->addMidi(0, 0, {0x90, 1, 2});
        hosted->run(kFrames);
        back = holds(*hosted, taken);
        if (!back) {
            sleepMilliseconds(10);
        }
    }
    EXPECT_TRUE(back);
    EXPECT_EQ(restartFailures(), 1);
}

INSTANTIATE_TEST_SUITE_P(Restarters, FailedRestartTest, ::testing::Bool(), [](const auto& info) {
    return std::string(info.param ? "worker" : "ownThread");
});

}  // namespace
}  // namespace probe
