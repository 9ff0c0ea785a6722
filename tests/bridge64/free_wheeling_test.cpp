// While the host free-wheels (an export, where it waits for every plug-in), the plug-in waits
// for its helper as long as the helper lives, so that a slow module leaves no gap; a helper
// that ends meanwhile is a line in the host's log, and the piece goes to the new helper.
#include <signal.h>
#include <time.h>

#include <future>

#include "tests/bridge64/bridge_probe.h"
#include "tests/bridge64/helper_processes.h"

namespace probe {
namespace {

constexpr uint32_t kFrames = 64;
// Three times what a piece of kFrames at kTestRate may wait when the host does not free-wheel.
constexpr uint32_t kSlowMilliseconds = static_cast<uint32_t>(3 * kFrames * 500.0 / kTestRate);

TEST(FreeWheelingTest, ASlowHelperIsWaitedFor) {
    BridgeProbe probe(Helper::fake);
    Hosted hosted = probe.host(probe.addEcho("echo"), false);
    ASSERT_NE(hosted->instance(), nullptr);
    hosted->run(kFrames);
    const std::vector<pid_t> helpers = runningHelpers();
    ASSERT_EQ(helpers.size(), 1U);
    hosted->setFreeWheeling(true);
    hosted->clearMidi();
    hosted->addMidi(0, 9, {0x91, 4, 5});
    hosted->addMidi(0, 10, {0xF4, kSlowMilliseconds % 128, kSlowMilliseconds / 128});
    hosted->run(kFrames);
    EXPECT_EQ(hosted->midiOut(0), (std::vector<Midi>{{9, {0x91, 4, 5}}}));
    EXPECT_EQ(framesOtherThan(*hosted, 0, 9, kFrames, decoderValues({0x91, 4, 5})[0]), "");
    EXPECT_EQ(missedPiecesOf(helpers[0]), 0U);
    EXPECT_TRUE(probe.log().lines().empty());
}

TEST(FreeWheelingTest, AHelperLostMeanwhileIsALineAndThePieceGoesToTheNext) {
    BridgeProbe probe(Helper::fake);
    Hosted hosted = probe.host(probe.addEcho("echo"), false);
    ASSERT_NE(hosted->instance(), nullptr);
    hosted->run(kFrames);
    const std::vector<pid_t> helpers = runningHelpers();
    ASSERT_EQ(helpers.size(), 1U);
    const uint32_t asked = requestsOf(helpers[0]);
    hosted->setFreeWheeling(true);
    hosted->clearMidi();
    hosted->addMidi(0, 3, {0x92, 6, 7});
    // The first helper would take a minute over this piece.
    hosted->addMidi(0, 4, {0xF4, 0x60, 0x1D});
    std::future<void> run = std::async(std::launch::async, [&] { hosted->run(kFrames); });
    bool sent = false;
    for (int attempt = 0; attempt < 20000 && !sent; ++attempt) {
        sent = requestsOf(helpers[0]) != asked;
        const timespec step{0, 1000000};
        nanosleep(&step, nullptr);
    }
    ASSERT_TRUE(sent);
    ASSERT_TRUE(signalAndSettle(helpers[0], SIGKILL));
    ASSERT_EQ(run.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(hosted->midiOut(0), (std::vector<Midi>{{3, {0x92, 6, 7}}}));
    EXPECT_EQ(framesOtherThan(*hosted, 0, 3, kFrames, decoderValues({0x92, 6, 7})[0]), "");
    EXPECT_EQ(probe
                  .awaitLines({"urn:probe:echo (instance ", "ended (killed by SIGKILL)",
                               "while the host was free-wheeling"})
                  .size(),
              1U);
    const std::vector<pid_t> after = runningHelpers();
    ASSERT_EQ(after.size(), 1U);
    EXPECT_NE(after[0], helpers[0]);
}

}  // namespace
}  // namespace probe
