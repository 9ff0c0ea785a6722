// The wait of one host period: with every instance's helper stopped, all the instances of the
// period together may sleep no longer than half the period, each wait against one absolute
// deadline (FUTEX_WAIT_BITSET on CLOCK_MONOTONIC). The probe plays a host: its periods start a
// period apart, every instance runs once in each, one after the other on one thread.
#include <linux/futex.h>
#include <signal.h>
#include <time.h>

#include <map>

#include "bridge/shared/futex_word.h"
#include "tests/bridge64/bridge_probe.h"
#include "tests/bridge64/futex_watch.h"
#include "tests/bridge64/helper_processes.h"

namespace probe {
namespace {

constexpr uint32_t kFrames = 64;
// kFrames at kTestRate.
constexpr int64_t kPeriod = static_cast<int64_t>(kFrames * 1e9 / kTestRate);

void sleepUntil(int64_t time) {
    const timespec until{static_cast<time_t>(time / 1000000000),
                         static_cast<long>(time % 1000000000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) != 0) {
    }
}

class BudgetTest : public ::testing::TestWithParam<int> {};

TEST_P(BudgetTest, AllHelpersStoppedSleepWithinHalfAPeriodInAll) {
    const int count = GetParam();
    BridgeProbe probe(Helper::fake);
    const bridge::ModuleFile module = probe.addDecoder("decoder");
    std::vector<Hosted> hosted;
    for (int i = 0; i < count; ++i) {
        hosted.push_back(probe.host(module, false));
        ASSERT_NE(hosted.back()->instance(), nullptr);
    }
    const std::vector<pid_t> helpers = runningHelpers();
    ASSERT_EQ(helpers.size(), static_cast<size_t>(count));

    // One period as the host plays it with every helper there; then the next, every helper
    // stopped.
    const int64_t first = bridge::monotonicNanoseconds();
    for (Hosted& instance : hosted) {
        instance->run(kFrames);
    }
    for (const pid_t helper : helpers) {
        ASSERT_TRUE(signalAndSettle(helper, SIGSTOP));
    }
    sleepUntil(first + kPeriod);
    watchFutexWaits();
    for (Hosted& instance : hosted) {
        instance->run(kFrames);
    }
    const std::vector<FutexWait> waits = watchedFutexWaits();
    for (const pid_t helper : helpers) {
        kill(helper, SIGCONT);
    }

    // A wait woken early waits again with the same deadline: it counts once.
    std::map<std::pair<const void*, int64_t>, int64_t> allowed;
    for (const FutexWait& wait : waits) {
        EXPECT_TRUE(wait.absolute) << "a wait of operation " << wait.operation;
        EXPECT_GE(wait.allowed, 0) << "a wait without a deadline";
        int64_t& longest = allowed[{wait.word, wait.deadline}];
        longest = wait.allowed > longest ? wait.allowed : longest;
    }
    int64_t total = 0;
    for (const auto& [key, nanoseconds] : allowed) {
        total += nanoseconds;
    }
    EXPECT_GE(waits.size(), 1U);
    EXPECT_LE(total, kPeriod / 2) << waits.size() << " waits of " << count << " instances";
    for (Hosted& instance : hosted) {
        for (uint32_t o = 0; o < 5; ++o) {
            EXPECT_EQ(framesOtherThan(*instance, o, 0, kFrames, 0.0f), "");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Instances, BudgetTest, ::testing::Values(1, 3, 16),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return "instances" + std::to_string(info.param);
                         });

}  // namespace
}  // namespace probe
