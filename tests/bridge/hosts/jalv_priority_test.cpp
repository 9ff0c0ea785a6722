// On a real-time JACK server (jackd -R -P 70, as a musician runs it), jalv's process thread runs
// at SCHED_FIFO; jalv says no priority in its options, so the bridge's helper follows the thread
// that calls run(): its processing thread runs at SCHED_FIFO one below it, as /proc shows them
// both. Below it, a helper whose module never ends its piece keeps no CPU from jalv's thread,
// which gives up at its deadline and has the helper replaced.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/bridge/hosts/helper_watch.h"
#include "tests/bridge/hosts/installed_modules.h"
#include "tests/bridge/hosts/process_table.h"
#include "tests/support/child_process.h"
#include "tests/support/eventually.h"
#include "tests/support/jack/console_child.h"
#include "tests/support/jack/jack_test_server.h"
#include "tests/support/jack/test_clients.h"

namespace {

using bridge_test::ThreadScheduling;
using test_support::eventually;

constexpr int kServerPriority = 70;

// The one SCHED_FIFO thread of `pid` (a JACK client's process thread), policy -1 while there is
// none or more than one; its id in `id`.
ThreadScheduling realtimeThread(pid_t pid, pid_t* id = nullptr) {
    ThreadScheduling found;
    int count = 0;
    for (const auto& [thread, scheduling] : bridge_test::threadSchedulings(pid)) {
        if (scheduling.policy == SCHED_FIFO) {
            found = scheduling;
            if (id != nullptr) {
                *id = thread;
            }
            ++count;
        }
    }
    return count == 1 ? found : ThreadScheduling{};
}

// A real-time server, or why there is none here (the test is then skipped).
std::string realtimeServer(jack_test::JackTestServer* server, std::string* error) {
    struct stat plugin {};
    if (stat(BRIDGE_PLUGIN, &plugin) != 0) {
        return std::string(BRIDGE_PLUGIN) + " is not built (scripts/build64.sh)";
    }
    server->setRealtime(kServerPriority);
    if (!server->start(64, error)) {
        return "";
    }
    if (realtimeThread(server->pid()).priority != kServerPriority) {
        return "jackd could not run real-time here";
    }
    return "";
}

TEST(JalvPriority, TheHelperRunsJustBelowThePriorityOfJalvsProcessThread) {
    jack_test::JackTestServer server;
    std::string error;
    const std::string skip = realtimeServer(&server, &error);
    if (!skip.empty()) {
        GTEST_SKIP() << skip;
    }
    ASSERT_EQ(error, "");
    ASSERT_EQ(bridge_test::installedModules().error, "");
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
        return processing.policy == SCHED_FIFO && processing.priority == process.priority - 1;
    })) << "jalv's process thread runs at SCHED_FIFO "
        << process.priority << ", the helper's processing thread at policy " << processing.policy
        << " priority " << processing.priority;
    RecordProperty("jalv_process_thread_priority", std::to_string(process.priority));
    jalv.closeInput();
    EXPECT_NE(jalv.wait(), -1);
    EXPECT_TRUE(eventually([&] { return bridge_test::ended(helper); }, 1000));
}

// The module counts its notes down for ever on an All Notes Off of value 0 on channel 16, inside
// its piece. jalv's process thread and the helper's processing thread share one CPU: at one
// priority the helper would keep it, and jalv's thread would never wake at its deadline again.
TEST(JalvPriority, AHelperThatNeverAnswersLeavesJalvsThreadItsDeadline) {
    jack_test::JackTestServer server;
    std::string error;
    const std::string skip = realtimeServer(&server, &error);
    if (!skip.empty()) {
        GTEST_SKIP() << skip;
    }
    ASSERT_EQ(error, "");
    bridge_test::Lv2Folder folder;
    std::vector<bridge_test::Lv2Plugin> plugins;
    ASSERT_TRUE(folder.install({HANGING_MODULE_LIBRARY}, &error) &&
                folder.plugins(&plugins, &error))
        << error;
    ASSERT_EQ(plugins.size(), 1U);
    jack_test::MidiSender sender;
    ASSERT_TRUE(sender.open("hang_sender_" + std::to_string(getpid())));
    sender.addPorts(1);
    ASSERT_TRUE(sender.activate());
    const std::string name = "jalv_hang_" + std::to_string(getpid());
    jack_test::ConsoleChild jalv;
    ASSERT_TRUE(jalv.start(JALV_PROGRAM, {"-x", "-n", name, plugins[0].uri},
                           {"LV2_PATH=" + folder.path()}));
    pid_t helper = -1;
    ASSERT_TRUE(eventually([&] { return (helper = bridge_test::helperOf(jalv.pid())) > 0; }))
        << jalv.out() << jalv.err();
    pid_t process = 0;
    ThreadScheduling jalvThread;
    ASSERT_TRUE(eventually([&] {
        jalvThread = realtimeThread(jalv.pid(), &process);
        return jalvThread.policy >= 0 &&
               bridge_test::threadScheduling(helper, helper).policy == SCHED_FIFO;
    })) << "jalv or its helper has no real-time thread";
    // One CPU of those this test may use, for the two threads alone: chosen by the process id,
    // so that two runs of the suite at once (each with its own spinning helper, at the same
    // priority) seldom share one, where one helper's spin would hold the other's answers.
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    std::vector<int> cpus;
    for (int c = 0; c < CPU_SETSIZE; ++c) {
        if (CPU_ISSET(c, &allowed)) {
            cpus.push_back(c);
        }
    }
    ASSERT_FALSE(cpus.empty());
    const int cpu = cpus[static_cast<size_t>(getpid()) % cpus.size()];
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    ASSERT_EQ(sched_setaffinity(process, sizeof one, &one), 0);
    ASSERT_EQ(sched_setaffinity(helper, sizeof one, &one), 0);
    const std::string input =
        name + ":" + plugins[0].symbols(bridge_test::Lv2PortKind::midiInput)[0];
    ASSERT_TRUE(eventually([&] {
        return jack_port_by_name(sender.client(), input.c_str()) != nullptr;
    })) << "jalv has no port "
        << input;
    ASSERT_TRUE(sender.connect(sender.port(0), input));
    // Sent only once the graph plays the connection: a message sent before, on a loaded machine,
    // went nowhere, and the helper never hung.
    ASSERT_TRUE(eventually([&] {
        return jack_port_connected(jack_port_by_name(sender.client(), sender.port(0).c_str())) > 0;
    })) << "the sender's connection to "
        << input << " never played";
    sender.schedule({{0, 0, 0, {0xBF, 0x7B, 0x00}}});
    sender.arm();
    // jalv's thread gave up on each piece at its deadline, and after the grace had the helper
    // replaced: the plug-in's line says so.
    EXPECT_TRUE(eventually([&] {
        const std::string lines = jalv.err();
        return lines.find("did not answer for") != std::string::npos &&
               lines.find("restarting it") != std::string::npos;
    })) << "jalv's thread at SCHED_FIFO "
        << jalvThread.priority << ", the helper's at "
        << bridge_test::threadScheduling(helper, helper).priority << " on CPU " << cpu
        << "; the helper's stat: "
        << test_support::readFile("/proc/" + std::to_string(helper) + "/stat")
        << "; jalv's thread's stat: "
        << test_support::readFile("/proc/" + std::to_string(jalv.pid()) + "/task/" +
                                  std::to_string(process) + "/stat")
        << "; jalv's log: " << jalv.err();
    const bool replaced = eventually([&] { return bridge_test::ended(helper); }, 1000);
    if (!replaced) {
        // jalv's thread could not end while it spins: nothing else would end either.
        kill(helper, SIGKILL);
    }
    EXPECT_TRUE(replaced);
    jalv.closeInput();
    EXPECT_NE(jalv.wait(), -1);
    sender.close();
}

}  // namespace
