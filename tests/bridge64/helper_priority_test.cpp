// The helper's processing thread runs one below the host's real-time priority: the one the host
// says in its options (Ardour's schedPriority), else the one of the host thread that calls run(),
// else the module file's (install's --priority); read from /proc as the system has it.
#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "tests/bridge64/bridge_probe.h"
#include "tests/bridge64/helper_processes.h"
#include "tests/bridge64/process_facts.h"

namespace probe {
namespace {

struct PriorityCase {
    const char* name;
    int32_t hostOption;  // 0: the host gives no priority option
    int runThread;       // SCHED_FIFO priority of the thread that calls run(), 0: SCHED_OTHER
    int32_t filePriority;
    int expected;  // the helper's processing thread's SCHED_FIFO priority, 0: SCHED_OTHER
};

class HelperPriorityTest : public ::testing::TestWithParam<PriorityCase> {};

TEST_P(HelperPriorityTest, RunsJustBelowTheHostsPriority) {
    const PriorityCase& wanted = GetParam();
    const std::string missing = helperMissing(Helper::real);
    if (!missing.empty()) {
        GTEST_SKIP() << missing;
    }
    BridgeProbe probe(Helper::real);
    bridge::ModuleFile module = decoderModule("urn:probe:decoder", probe.bundle().library());
    module.priority = wanted.filePriority;
    probe.bundle().add("decoder", module);
    Hosted hosted = probe.host(module, true, kTestRate, true, 256, wanted.hostOption);
    ASSERT_NE(hosted->instance(), nullptr);
    const std::vector<pid_t> helpers = runningHelpers();
    ASSERT_EQ(helpers.size(), 1U);
    const pid_t helper = helpers[0];

    // The run() thread lives on while the helper looks at it, as a host's audio thread does.
    std::atomic<int> stage{0};
    std::thread host([&] {
        if (wanted.runThread > 0) {
            sched_param fifo{};
            fifo.sched_priority = wanted.runThread;
            if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &fifo) != 0) {
                stage = -1;
                return;
            }
        }
        for (int period = 0; period < 4; ++period) {
            hosted->run(64);
        }
        stage = 1;
        while (stage == 1) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    while (stage == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (stage < 0) {
        host.join();
        GTEST_SKIP() << "SCHED_FIFO is not allowed here";
    }
    // Once the thread that follows the host's run() thread has done (it ends then), or from the
    // start when the host says its priority: the processing thread (the helper's main one) and
    // the host watch are left.
    const int policy = wanted.expected > 0 ? SCHED_FIFO : SCHED_OTHER;
    ThreadPolicy got;
    bool settled = false;
    for (int look = 0; look < 3000 && !settled; ++look) {
        got = threadPolicy(helper, helper);
        settled = threadPolicies(helper).size() == 2 && got.policy == policy &&
                  got.priority == wanted.expected;
        if (!settled) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    stage = 2;
    host.join();
    EXPECT_EQ(got.policy, policy);
    EXPECT_EQ(got.priority, wanted.expected);
    EXPECT_EQ(threadPolicies(helper).size(), 2U);
}

INSTANTIATE_TEST_SUITE_P(Sources, HelperPriorityTest,
                         ::testing::Values(PriorityCase{"HostOption", 30, 0, 8, 29},
                                           PriorityCase{"HostOptionOverRunThread", 30, 20, 8, 29},
                                           PriorityCase{"RunThread", 0, 20, 8, 19},
                                           PriorityCase{"FileWhereTheHostIsNotRealtime", 0, 0, 8,
                                                        8},
                                           PriorityCase{"NoneAsked", 0, 0, 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace probe
