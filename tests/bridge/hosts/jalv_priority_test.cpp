// On a real-time JACK server (jackd -R -P 70, as a musician runs it), jalv's process thread runs
// at SCHED_FIFO; jalv says no priority in its options, so the bridge's helper takes the one of
// the thread that calls run(): its processing thread runs at the same SCHED_FIFO priority, as
// /proc shows them both.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/bridge/hosts/helper_watch.h"
#include "tests/bridge/hosts/installed_modules.h"
#include "tests/bridge/hosts/process_table.h"
#include "tests/support/eventually.h"
#include "tests/support/jack/console_child.h"
#include "tests/support/jack/jack_test_server.h"

namespace {

using bridge_test::ThreadScheduling;
using test_support::eventually;

constexpr int kServerPriority = 70;

// The one SCHED_FIFO thread of `pid` (a JACK client's process thread), policy -1 while there is
// none or more than one.
ThreadScheduling realtimeThread(pid_t pid) {
    ThreadScheduling found;
    int count = 0;
    for (const auto& [thread, scheduling] : bridge_test::threadSchedulings(pid)) {
        if (scheduling.policy == SCHED_FIFO) {
            found = scheduling;
            ++count;
        }
    }
    return count == 1 ? found : ThreadScheduling{};
}

TEST(JalvPriority, TheHelperRunsAtThePriorityOfJalvsProcessThread) {
    struct stat plugin {};
    if (stat(BRIDGE_PLUGIN, &plugin) != 0) {
        GTEST_SKIP() << BRIDGE_PLUGIN << " is not built (scripts/build64.sh)";
    }
    ASSERT_EQ(bridge_test::installedModules().error, "");
    jack_test::JackTestServer server;
    server.setRealtime(kServerPriority);
    std::string error;
    ASSERT_TRUE(server.start(64, &error)) << error;
    if (realtimeThread(server.pid()).priority != kServerPriority) {
        GTEST_SKIP() << "jackd could not run real-time here";
    }
    jack_test::ConsoleChild jalv;
    ASSERT_TRUE(jalv.start(JALV_PROGRAM, {"-x", "-n", "jalv_priority_" + std::to_string(getpid()),
                                          bridge_test::installedModules().decoder.uri}));
    pid_t helper = -1;
    ASSERT_TRUE(eventually([&] { return (helper = bridge_test::helperOf(jalv.pid())) > 0; }))
        << jalv.out() << jalv.err();
    ThreadScheduling process;
    ASSERT_TRUE(eventually([&] { return (process = realtimeThread(jalv.pid())).policy >= 0; }))
        << "jalv has no real-time thread";
    // The processing thread is the helper's main one.
    ThreadScheduling processing;
    EXPECT_TRUE(eventually([&] {
        processing = bridge_test::threadScheduling(helper, helper);
        return processing.policy == SCHED_FIFO && processing.priority == process.priority;
    })) << "jalv's process thread runs at SCHED_FIFO "
        << process.priority << ", the helper's processing thread at policy " << processing.policy
        << " priority " << processing.priority;
    RecordProperty("jalv_process_thread_priority", std::to_string(process.priority));
    jalv.closeInput();
    EXPECT_NE(jalv.wait(), -1);
    EXPECT_TRUE(eventually([&] { return bridge_test::ended(helper); }, 1000));
}

}  // namespace
