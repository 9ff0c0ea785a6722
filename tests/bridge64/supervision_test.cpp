// The plug-in's supervision of its helpers, off the real-time thread: a line in the host's log
// for every streak of missed pieces, every restart and its end, each naming the plug-in and the
// instance's number in the host process; restarts of helpers lost at once run side by side,
// whatever worker the host has (here one worker thread for all its plug-ins, which would take
// their restarts one after the other).
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>

#include <cstdio>
#include <set>

#include "tests/bridge64/bridge_probe.h"
#include "tests/bridge64/helper_processes.h"
#include "tests/bridge64/thread_gate.h"

namespace probe {
namespace {

constexpr uint32_t kFrames = 64;

void sleepMilliseconds(long milliseconds) {
    const timespec step{0, milliseconds * 1000000L};
    nanosleep(&step, nullptr);
}

// "(instance N)" of a line, or 0.
uint32_t instanceOf(const std::string& line) {
    const std::string mark = "(instance ";
    const size_t at = line.find(mark);
    return at == std::string::npos
               ? 0
               : static_cast<uint32_t>(std::stoul(line.substr(at + mark.size())));
}

TEST(SupervisionTest, HelpersLostAtOnceAreRestartedSideBySide) {
    constexpr int kCount = 4;
    BridgeProbe probe(Helper::fake);
    const auto worker = std::make_shared<ProbeWorker>();
    // Every module in the bundle before the plug-in reads it.
    std::vector<bridge::ModuleFile> modules;
    for (int i = 0; i < kCount; ++i) {
        modules.push_back(probe.addDecoder("decoder" + std::to_string(i)));
    }
    std::vector<Hosted> hosted;
    for (int i = 0; i < kCount; ++i) {
        hosted.push_back(probe.host(modules[i], true, kTestRate, true, 256, 0, worker));
        ASSERT_NE(hosted.back()->instance(), nullptr);
        hosted.back()->setControl(0, 1.0f);
        hosted.back()->run(kFrames);
    }
    const std::vector<pid_t> before = runningHelpers();
    ASSERT_EQ(before.size(), static_cast<size_t>(kCount));
    // From now on a helper is ready only once all four are starting at the same time.
    probe.bundle().addText("start-barrier", std::to_string(kCount) + "\n");
    for (const pid_t helper : before) {
        ASSERT_TRUE(signalAndSettle(helper, SIGKILL));
    }
    // The host's periods go on; each instance is back once a message plays through it again.
    const std::array<float, 5> played = decoderValues({0x90, 1, 2});
    std::set<int> back;
    for (int attempt = 0; attempt < 3000 && back.size() < static_cast<size_t>(kCount); ++attempt) {
        for (int i = 0; i < kCount; ++i) {
            hosted[i]->clearMidi();
            hosted[i]->addMidi(0, 0, {0x90, 1, 2});
            hosted[i]->run(kFrames);
            if (hosted[i]->signalOut(0)[kFrames - 1] == played[0]) {
                back.insert(i);
            }
        }
        sleepMilliseconds(5);
    }
    // Helpers started from here on (at the instances' end) start alone again.
    std::remove((probe.bundle().path() + "/start-barrier").c_str());
    EXPECT_EQ(back.size(), static_cast<size_t>(kCount));
    EXPECT_EQ(runningHelpers().size(), static_cast<size_t>(kCount));
    // Each instance's lines, by its number: how its helper ended, and that it runs again.
    const std::vector<std::string> ended =
        probe.awaitLines({"ended (killed by SIGKILL)", "restarting it"}, kCount);
    const std::vector<std::string> again = probe.awaitLines({"running again"}, kCount);
    std::set<uint32_t> endedNumbers;
    std::set<uint32_t> againNumbers;
    for (const std::string& line : ended) {
        endedNumbers.insert(instanceOf(line));
    }
    for (const std::string& line : again) {
        againNumbers.insert(instanceOf(line));
    }
    std::string log;
    for (const std::string& line : probe.log().lines()) {
        log += "\n" + line;
    }
    EXPECT_EQ(endedNumbers.size(), static_cast<size_t>(kCount)) << log;
    EXPECT_EQ(endedNumbers, againNumbers) << log;
    EXPECT_EQ(endedNumbers.count(0), 0U);
    EXPECT_TRUE(probe.awaitLines({"did not start again"}, 0).empty());
}

// The log's lines with all of `words` now, without waiting.
std::vector<std::string> linesNow(BridgeProbe& probe, const std::vector<std::string>& words) {
    return probe.awaitLines(words, 0);
}

// Runs `instance` until the log has a line with all of `words` (bounded); that line.
std::string runUntilLine(BridgeProbe& probe, ProbeInstance* instance,
                         const std::vector<std::string>& words) {
    for (int attempt = 0; attempt < 5000; ++attempt) {
        const std::vector<std::string> lines = linesNow(probe, words);
        if (!lines.empty()) {
            return lines[0];
        }
        instance->run(kFrames);
        sleepMilliseconds(1);
    }
    return "";
}

// The pieces one streak missed, and how it ended: one line for a helper taken back, one for a
// restart asked, with the plug-in's URI and the instance's number.
TEST(SupervisionTest, AStreakIsOneLineNamingThePluginAndTheInstance) {
    BridgeProbe probe(Helper::fake);
    const bridge::ModuleFile firstModule = probe.addDecoder("first");
    const bridge::ModuleFile secondModule = probe.addDecoder("second");
    Hosted first = probe.host(firstModule, false);
    Hosted second = probe.host(secondModule, false);
    ASSERT_NE(first->instance(), nullptr);
    ASSERT_NE(second->instance(), nullptr);
    // Never late, however busy the machine: free-wheeling, its run waits for its answer.
    first->setFreeWheeling(true);
    first->run(kFrames);
    second->run(kFrames);
    const std::vector<pid_t> helpers = runningHelpers();
    ASSERT_EQ(helpers.size(), 2U);
    // The second instance's helper is the later child.
    const pid_t secondHelper = helpers[0] > helpers[1] ? helpers[0] : helpers[1];
    ASSERT_TRUE(signalAndSettle(secondHelper, SIGSTOP));
    for (int r = 0; r < 3; ++r) {
        second->run(kFrames);
    }
    ASSERT_TRUE(signalAndSettle(secondHelper, SIGCONT));
    // Taken back at the first run once its answer is in, however long that took.
    ASSERT_TRUE(awaitAnswered(secondHelper));
    const std::string taken = runUntilLine(
        probe, second.instance.get(), {"urn:probe:second", "pieces of 64 frames", "taken back"});
    ASSERT_NE(taken, "");
    const size_t missed = taken.find(" missed ");
    ASSERT_NE(missed, std::string::npos) << taken;
    EXPECT_GE(std::stoul(taken.substr(missed + 8)), 3U) << taken;
    EXPECT_NE(taken.find("pieces of 64 frames"), std::string::npos) << taken;
    const uint32_t number = instanceOf(taken);
    EXPECT_GT(number, 0U);
    // One line for the streak (a piece the loaded machine made late on its own would be a
    // streak of one piece, a line of its own).
    EXPECT_EQ(linesNow(probe, {"urn:probe:second", "pieces of 64 frames", "taken back"}).size(),
              1U);

    // The same instance, stopped past the grace: its restart, then its end.
    ASSERT_TRUE(signalAndSettle(secondHelper, SIGSTOP));
    const std::string restarted = runUntilLine(
        probe, second.instance.get(), {"urn:probe:second", "did not answer for", "restarting it"});
    ASSERT_NE(restarted, "");
    EXPECT_EQ(instanceOf(restarted), number);
    const std::string running =
        runUntilLine(probe, second.instance.get(), {"urn:probe:second", "running again"});
    ASSERT_NE(running, "");
    EXPECT_EQ(instanceOf(running), number);
    // The first instance, never late, has no line at all.
    for (const std::string& line : probe.log().lines()) {
        EXPECT_EQ(line.find("urn:probe:first"), std::string::npos) << line;
    }
}

// The supervisor's threads start with the first instance, and a loaded machine may run them
// only after the host's first runs: what those runs note for the log is written all the same,
// even when the thread that turns the real-time side's wakes into the loop's runs last.
TEST(SupervisionTest, WhatTheFirstRunNotesBeforeTheSupervisorRunsIsWritten) {
    BridgeProbe probe(Helper::fake);
    const bridge::ModuleFile module = probe.addEcho("echo");
    ASSERT_TRUE(probe.library().loaded());
    holdNewThreads();
    Hosted hosted = probe.host(module, false);
    // The supervisor's loop (its first thread) runs and waits in poll; the other is held.
    letThreadsGo(1);
    const pid_t loop = threadLetGo(0);
    const bool polling = loop != 0 && awaitSleepingIn(loop, SYS_poll);
    // A run of no frames keeps its input for the next run, 2048 messages at most.
    for (uint32_t m = 0; m < 2100; ++m) {
        hosted->addMidi(0, 0, {0x90, static_cast<uint8_t>(m & 0x7F), 1});
    }
    if (hosted->instance() != nullptr) {
        hosted->run(0);
    }
    releaseNewThreads();
    ASSERT_NE(hosted->instance(), nullptr);
    ASSERT_TRUE(polling);
    EXPECT_EQ(probe
                  .awaitLines({"urn:probe:echo (instance ",
                               "MIDI messages dropped: 52 coming in "
                               "while no helper played"})
                  .size(),
              1U);
}

}  // namespace
}  // namespace probe
