// The wait of one host period: with every instance's helper stopped, all the instances of the
// period together may sleep no longer than half the period, each wait against one absolute
// deadline (FUTEX_WAIT_BITSET on CLOCK_MONOTONIC). The probe plays a host: its periods start a
// period apart, every instance runs once in each, one after the other on one thread.
#include <linux/futex.h>
#include <signal.h>
#include <time.h>

#include <map>
#include <string>
#include <vector>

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

// What one try found: the time the waits of the stalled period may sleep in all; `decided` false
// when a period's runs did not all begin within 3/4 of a period of its first (a loaded machine
// held the probe's thread so long that the plug-in rightly took them for two host periods).
struct BudgetTry {
    bool decided = true;
    std::string failure;
    size_t waits = 0;
    int64_t total = 0;
};

// The instances' runs of one period, one after the other; true when they certainly began
// within 3/4 of a period of the first, by the clock before the first and after the last.
bool runPeriod(std::vector<Hosted>* hosted) {
    const int64_t start = bridge::monotonicNanoseconds();
    for (Hosted& instance : *hosted) {
        instance->run(kFrames);
    }
    return bridge::monotonicNanoseconds() - start < kPeriod * 3 / 4;
}

BudgetTry tryBudget(int count) {
    BudgetTry found;
    BridgeProbe probe(Helper::fake);
    const bridge::ModuleFile module = probe.addDecoder("decoder");
    std::vector<Hosted> hosted;
    for (int i = 0; i < count; ++i) {
        hosted.push_back(probe.host(module, false));
        if (hosted.back()->instance() == nullptr) {
            found.failure = "not instantiated";
            return found;
        }
    }
    const std::vector<pid_t> helpers = runningHelpers();
    if (helpers.size() != static_cast<size_t>(count)) {
        found.failure = std::to_string(helpers.size()) + " helpers";
        return found;
    }

    // One period as the host plays it with every helper there; then the next, every helper
    // stopped.
    const int64_t first = bridge::monotonicNanoseconds();
    found.decided = runPeriod(&hosted);
    for (const pid_t helper : helpers) {
        if (!signalAndSettle(helper, SIGSTOP)) {
            found.failure = "a helper did not stop";
        }
    }
    sleepUntil(first + kPeriod);
    watchFutexWaits();
    found.decided = runPeriod(&hosted) && found.decided;
    const std::vector<FutexWait> waits = watchedFutexWaits();
    for (const pid_t helper : helpers) {
        kill(helper, SIGCONT);
    }

    // A wait woken early waits again with the same deadline: it counts once.
    std::map<std::pair<const void*, int64_t>, int64_t> allowed;
    for (const FutexWait& wait : waits) {
        if (!wait.absolute) {
            found.failure += " a wait of operation " + std::to_string(wait.operation) +
                             " without an absolute deadline;";
        }
        if (wait.allowed < 0) {
            found.failure += " a wait without a deadline;";
        }
        int64_t& longest = allowed[{wait.word, wait.deadline}];
        longest = wait.allowed > longest ? wait.allowed : longest;
    }
    for (const auto& [key, nanoseconds] : allowed) {
        found.total += nanoseconds;
    }
    found.waits = waits.size();
    for (Hosted& instance : hosted) {
        for (uint32_t o = 0; o < 5; ++o) {
            const std::string other = framesOtherThan(*instance, o, 0, kFrames, 0.0f);
            if (!other.empty()) {
                found.failure += " output " + std::to_string(o) + " not held: " + other + ";";
            }
        }
    }
    return found;
}

TEST_P(BudgetTest, AllHelpersStoppedSleepWithinHalfAPeriodInAll) {
    const int count = GetParam();
    BudgetTry found;
    found.decided = false;
    for (int tries = 0; tries < 5 && !found.decided; ++tries) {
        found = tryBudget(count);
    }
    ASSERT_TRUE(found.decided) << "no try played a period's runs within 3/4 of a period";
    EXPECT_EQ(found.failure, "");
    EXPECT_GE(found.waits, 1U);
    EXPECT_LE(found.total, kPeriod / 2) << found.waits << " waits of " << count << " instances";
}

INSTANTIATE_TEST_SUITE_P(Instances, BudgetTest, ::testing::Values(1, 3, 16),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return "instances" + std::to_string(info.param);
                         });

}  // namespace
}  // namespace probe
