// What the plug-in reads of a helper that started, and how the helper goes when its host does.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "tests/bridge/helper_cases.h"
#include "tests/bridge/temp_bundle.h"

namespace bridge_test {
namespace {

struct Counts {
    const char* name;
    bridge::ModuleFile file;
    uint32_t midiInputs;
    uint32_t midiOutputs;
    uint32_t signalOutputs;
    uint32_t controls;
};

TEST(BridgeHelperLifetime, ReadyCarriesTheModulesCountsAndWhatTheSystemGranted) {
    bridge::ModuleFile decoder = decoderModuleFile();
    decoder.priority = 10;
    const Counts cases[] = {{"decoder", decoder, 1, 0, 5, 2},
                            {"selector", selectorModuleFile(6), 6, 1, 0, 1}};
    for (const Counts& expected : cases) {
        SCOPED_TRACE(expected.name);
        TempBundle bundle;
        HelperSession session;
        ASSERT_TRUE(session.spawn(
            {bundle.path(), bundle.writeModule("case.module", expected.file), "44100", "64"}));
        ASSERT_EQ(session.awaitStartup(), bridge::kHelperReady)
            << session.headerMessage() << session.errorText();
        const bridge::BridgeHeader& header = session.memory()->header;
        EXPECT_EQ(header.midiInputs, expected.midiInputs);
        EXPECT_EQ(header.midiOutputs, expected.midiOutputs);
        EXPECT_EQ(header.signalOutputs, expected.signalOutputs);
        EXPECT_EQ(header.signalInputs, 0U);
        EXPECT_EQ(header.controls, expected.controls);
        // Granted or not (a matter of privilege), the header says it consistently.
        if (header.realtime != 0) {
            EXPECT_EQ(header.priority, expected.file.priority);
        } else {
            EXPECT_EQ(header.priority, 0);
        }
        EXPECT_LE(header.memoryLocked, 1U);
        EXPECT_EQ(session.headerMessage(), "");
    }
}

// The plug-in's cleanup, or the host's death, closes the only write end of the pipe: the helper,
// asleep waiting for a piece, goes with exit status 0.
TEST(BridgeHelperLifetime, ClosingTheHostsEndEndsTheHelper) {
    TempBundle bundle;
    HelperSession session;
    ASSERT_TRUE(session.spawn(
        {bundle.path(), bundle.writeModule("case.module", decoderModuleFile()), "48000", "256"}));
    ASSERT_EQ(session.awaitStartup(), bridge::kHelperReady) << session.headerMessage();
    PieceOutput output;
    ASSERT_TRUE(session.runPiece(256, {{0, 0, {0x90, 0x3C, 0x40}}}, {1.0f, 0.0f}, &output));
    session.closeHostEnd();
    EXPECT_EQ(session.awaitExit(), 0);
}

// Ctrl-C in the host's terminal reaches the helper too; the host decides, the helper plays on
// until the host closes its end.
TEST(BridgeHelperLifetime, AnInterruptIsLeftToTheHost) {
    TempBundle bundle;
    HelperSession session;
    ASSERT_TRUE(session.spawn(
        {bundle.path(), bundle.writeModule("case.module", decoderModuleFile()), "48000", "64"}));
    ASSERT_EQ(session.awaitStartup(), bridge::kHelperReady) << session.headerMessage();
    session.interrupt();
    PieceOutput output;
    EXPECT_TRUE(session.runPiece(64, {{0, 0, {0x90, 0x3C, 0x40}}}, {1.0f, 0.0f}, &output));
    session.closeHostEnd();
    EXPECT_EQ(session.awaitExit(), 0);
}

// A module that crashes in a piece leaves no answer; the header says what happened.
TEST(BridgeHelperLifetime, AModuleCrashingInAPieceIsReported) {
    TempBundle bundle;
    HelperSession session;
    bridge::ModuleFile file = decoderModuleFile();
    file.library = CRASHING_NOTE_LIBRARY;
    file.ports = portsOf(
        {bridge::PortKind::control, bridge::PortKind::midiInput, bridge::PortKind::signalOutput});
    ASSERT_TRUE(
        session.spawn({bundle.path(), bundle.writeModule("case.module", file), "48000", "64"}));
    ASSERT_EQ(session.awaitStartup(), bridge::kHelperReady) << session.headerMessage();
    session.sendPiece(64, {{5, 0, {0x90, 0x3C, 0x40}}}, {0.0f});
    const int exitStatus = session.awaitExit();
    if (kSanitized) {
        EXPECT_NE(exitStatus, 0);
        EXPECT_FALSE(session.errorText().empty());
        return;
    }
    EXPECT_EQ(exitStatus, 128 + SIGSEGV);
    EXPECT_EQ(session.memory()->header.state, bridge::kHelperFailed);
    EXPECT_EQ(session.headerMessage(),
              std::string(CRASHING_NOTE_LIBRARY) + ": the module crashed (SIGSEGV) while playing");
    EXPECT_NE(session.memory()->reply.value, session.memory()->request.value);
}

// Also while it is still loading the module: the watch starts before anything else is done.
TEST(BridgeHelperLifetime, ClosingTheHostsEndBeforeReadyEndsTheHelper) {
    TempBundle bundle;
    HelperSession session;
    ASSERT_TRUE(session.spawn(
        {bundle.path(), bundle.writeModule("case.module", selectorModuleFile(2)), "48000", "64"}));
    session.closeHostEnd();
    EXPECT_EQ(session.awaitExit(), 0);
}

// What /proc/PID/status says on `key`.
std::string statusOf(pid_t pid, const std::string& key) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(key + ":", 0) == 0) {
            return line.substr(line.find_first_not_of(" \t", key.size() + 1));
        }
    }
    return "";
}

// Whatever the host left open without close-on-exec is closed at the start, the shared memory's
// descriptor once it is mapped; the module then runs without new privileges, under the seccomp
// filter, and (as root) with CAP_SYS_NICE and CAP_IPC_LOCK alone.
TEST(BridgeHelperLifetime, StartsWithItsOwnDescriptorsAloneInItsSandbox) {
    TempBundle bundle;
    HelperSession session;
    // As a careless host leaves one.
    const int leaked = open("/dev/zero", O_RDONLY);
    ASSERT_GE(leaked, 5);
    const bool spawned = session.spawn(
        {bundle.path(), bundle.writeModule("case.module", decoderModuleFile()), "48000", "64"});
    close(leaked);
    ASSERT_TRUE(spawned);
    ASSERT_EQ(session.awaitStartup(), bridge::kHelperReady) << session.headerMessage();
    const std::string proc = "/proc/" + std::to_string(session.pid());
    std::set<int> descriptors;
    for (const auto& entry : std::filesystem::directory_iterator(proc + "/fd")) {
        descriptors.insert(std::atoi(entry.path().filename().c_str()));
    }
    EXPECT_EQ(descriptors, (std::set<int>{0, 1, 2, 4, 5}));
    EXPECT_EQ(std::filesystem::read_symlink(proc + "/fd/5").string(), "anon_inode:[pidfd]");
    EXPECT_EQ(statusOf(session.pid(), "NoNewPrivs"), "1");
    EXPECT_EQ(statusOf(session.pid(), "Seccomp"), "2");
    constexpr uint64_t kKept = (uint64_t{1} << 23) | (uint64_t{1} << 14);  // SYS_NICE, IPC_LOCK
    for (const char* set : {"CapEff", "CapPrm", "CapInh", "CapAmb"}) {
        SCOPED_TRACE(set);
        EXPECT_EQ(std::stoull(statusOf(session.pid(), set), nullptr, 16) & ~kKept, 0U);
    }
    if (geteuid() == 0) {
        EXPECT_EQ(std::stoull(statusOf(session.pid(), "CapBnd"), nullptr, 16), kKept);
    }
    // It plays all the same.
    PieceOutput output;
    EXPECT_TRUE(session.runPiece(64, {{0, 0, {0x90, 0x3C, 0x40}}}, {1.0f, 0.0f}, &output));
    session.closeHostEnd();
    EXPECT_EQ(session.awaitExit(), 0);
}

}  // namespace
}  // namespace bridge_test
