// The LV2 bridge in a real host: the decoder and the selector installed with `modhost lv2
// install`, played by jalv on a JACK server of the test's own, side by side with `modhost live`
// playing the same module on the same server from the same MIDI. Whatever live gives, jalv must
// give too: every sample and every event at its frame, at any period size, with parameters set
// at start and on the console, and again after its helper process was killed or frozen.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "tests/bridge/hosts/helper_watch.h"
#include "tests/bridge/hosts/installed_modules.h"
#include "tests/bridge/hosts/lv2_bundle.h"
#include "tests/bridge/hosts/process_table.h"
#include "tests/bridge/hosts/side_by_side.h"
#include "tests/support/child_process.h"
#include "tests/support/eventually.h"
#include "tests/support/jack/jack_test_server.h"
#include "tests/support/library_paths.h"

// The test process's own: the JACK client library leaks when a client cannot open yet.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:jack_client_open\nleak:libdb-5.3.so\n";
}

namespace {

using test_support::eventually;

using bridge_test::FrozenHelperGuard;
using bridge_test::HelperWatch;
using bridge_test::HostPorts;
using bridge_test::InstalledModules;
using bridge_test::installedModules;
using bridge_test::Lv2Plugin;
using bridge_test::Lv2PortKind;
using bridge_test::PairSetup;
using bridge_test::SideBySide;
using jack_test::ScheduledMessage;

bool fileExists(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0;
}

HostPorts decoderLivePorts() {
    return {{"MIDI"}, {"Volts Combined", "Status", "Channel", "Data 1", "Data 2"}, {}};
}

HostPorts jalvPorts(const Lv2Plugin& plugin) {
    return {plugin.symbols(Lv2PortKind::midiInput), plugin.symbols(Lv2PortKind::signalOutput),
            plugin.symbols(Lv2PortKind::midiOutput)};
}

// A message of a table: `offset` kLastFrame stands for the period's last frame.
constexpr int kLastFrame = -1;
struct TableMessage {
    int64_t period;
    int port;
    int offset;
    std::vector<uint8_t> bytes;
};

std::vector<ScheduledMessage> scheduled(const std::vector<TableMessage>& table, int frames,
                                        int64_t firstPeriod = 0) {
    std::vector<ScheduledMessage> out;
    for (const TableMessage& message : table) {
        const int offset = message.offset == kLastFrame ? frames - 1 : message.offset;
        out.push_back({firstPeriod + message.period, message.port, static_cast<uint32_t>(offset),
                       message.bytes});
    }
    return out;
}

// Each decoder output changes more than once (word, status, channel, data bytes), messages at a
// period's last frame, several in one frame, one the default strips and one it keeps.
const std::vector<TableMessage> kDecoderTable = {
    {0, 0, 0, {0x90, 0x3C, 0x64}},           // note-on, channel 1, at the period's first frame
    {2, 0, kLastFrame, {0xB2, 0x07, 0x7F}},  // control change, channel 3
    {3, 0, 5, {0xE5, 0x00, 0x40}},           // three in one frame: the last one's values show
    {3, 0, 5, {0xC9, 0x11}},
    {3, 0, 5, {0x81, 0x3D, 0x10}},
    {5, 0, kLastFrame, {0xF8}},  // timing, stripped by default, then another in the same frame
    {5, 0, kLastFrame, {0xAF, 0x7F, 0x7F}},
    {7, 0, 1, {0xFA}},  // a system message, which has no channel
    {8, 0, 0, {0xD0, 0x00}},
    {8, 0, 1, {0x9F, 0x01, 0x02}},  // the very next frame
    {10, 0, 17, {0x80, 0x00, 0x00}},
    {12, 0, kLastFrame, {0xB0, 0x7B, 0x00}},
};

// The plug-in's own lines in jalv's output, each after a line end.
std::string pluginLines(const std::string& output) {
    std::string found;
    for (const std::string& line : test_support::lines(output)) {
        if (line.find("modhost-lv2") != std::string::npos) {
            found += "\n" + line;
        }
    }
    return found;
}

// Whether one of them tells of a helper given up on: a missed deadline, a restart.
bool reportsRestart(const std::string& output) {
    for (const std::string& line : test_support::lines(pluginLines(output))) {
        for (const char* word : {"deadline", "restart", "again", "did not answer"}) {
            if (line.find(word) != std::string::npos) {
                return true;
            }
        }
    }
    return false;
}

class JalvBridgeTest : public testing::Test {
  protected:
    void SetUp() override {
        if (!fileExists(BRIDGE_PLUGIN)) {
            GTEST_SKIP() << BRIDGE_PLUGIN << " is not built (scripts/build64.sh)";
        }
        ASSERT_EQ(installedModules().error, "");
    }

    void startServer(int period) {
        std::string error;
        ASSERT_TRUE(server_.start(period, &error)) << error;
    }

    // Runs `attempt` on a fresh pair of hosts until it gives no failure, at most three times: the
    // machine is shared and slow, and a helper that missed its deadline has been restarted by
    // the plug-in, which silences its outputs meanwhile. A failure is taken for that only when
    // the helper was replaced more often than the case itself caused (`causedRestarts`), the
    // plug-in counted a piece it gave up waiting for, or jalv's output reports a restart; any
    // other failure counts at once.
    void expectSameAsLive(size_t periods, size_t samples, int causedRestarts,
                          const std::function<std::string(SideBySide&, int*)>& attempt) {
        std::string failure;
        for (int round = 0; round < 3; ++round) {
            auto rig = std::make_unique<SideBySide>(periods, samples);
            int restarts = 0;
            failure = attempt(*rig, &restarts);
            if (failure.empty()) {
                return;
            }
            const std::string output = rig->jalv().out() + rig->jalv().err();
            // A late answer the plug-in took back after all (no restart, no line) is silence in
            // one period; the plug-in counts such pieces in the helper's memory.
            const uint32_t missed =
                bridge_test::missedPieces(bridge_test::helperOf(rig->jalv().pid()));
            failure += "\n(round " + std::to_string(round + 1) + ": " + std::to_string(restarts) +
                       " helpers replaced, " + std::to_string(missed) +
                       " pieces missed by the current one" + pluginLines(output) + ")";
            const bool unexpected = restarts > causedRestarts || missed > 0 ||
                                    (causedRestarts == 0 && reportsRestart(output));
            if (!unexpected) {
                break;
            }
        }
        ADD_FAILURE() << failure << "\nserver " << server_.name();
    }

    jack_test::JackTestServer server_;
};

// Starts both hosts, plays `schedule` through them and counts the helpers the plug-in replaced
// meanwhile; the error when the rig could not start or play.
std::string playWatched(SideBySide& rig, const PairSetup& setup,
                        const std::vector<ScheduledMessage>& schedule, int* restarts) {
    std::string error;
    if (!rig.start(setup, &error)) {
        return error;
    }
    HelperWatch helpers(rig.jalv().pid());
    if (!rig.play(
            schedule, [] {}, &error)) {
        return error;
    }
    helpers.look();
    *restarts = helpers.replacements();
    return "";
}

PairSetup decoderPair(const std::vector<std::string>& liveExtra = {},
                      const std::vector<std::string>& jalvExtra = {}) {
    PairSetup setup;
    setup.liveArguments = {host::decoderLibrary()};
    setup.liveArguments.insert(setup.liveArguments.end(), liveExtra.begin(), liveExtra.end());
    setup.livePorts = decoderLivePorts();
    setup.uri = installedModules().decoder.uri;
    setup.jalvArguments = jalvExtra;
    setup.jalvPorts = jalvPorts(installedModules().decoder);
    return setup;
}

// ---------------------------------------------------------------------------------------------
// The same table at each period size, each on a server of its own.

class JalvPeriodTest : public JalvBridgeTest, public testing::WithParamInterface<int> {};

TEST_P(JalvPeriodTest, DecoderOutputsEqualLivesSampleForSample) {
    const int period = GetParam();
    startServer(period);
    const std::vector<ScheduledMessage> schedule = scheduled(kDecoderTable, period);
    expectSameAsLive(std::max(300, 256000 / period), static_cast<size_t>(period), 0,
                     [&](SideBySide& rig, int* restarts) -> std::string {
                         const std::string error =
                             playWatched(rig, decoderPair(), schedule, restarts);
                         if (!error.empty()) {
                             return error;
                         }
                         if (rig.liveSignalChanges() < 8) {
                             return "live's outputs hardly changed: nothing was compared";
                         }
                         return rig.signalDifference(0);
                     });
}

INSTANTIATE_TEST_SUITE_P(Periods, JalvPeriodTest, testing::Values(64, 256, 1024),
                         [](const testing::TestParamInfo<int>& info) {
                             return "frames" + std::to_string(info.param);
                         });

// jalv tells the plug-in of no new size: it must take whatever n each run() brings. Compared
// from the first message after each change has settled (two periods of the new size).
TEST_F(JalvBridgeTest, BufferSizeChangesWhileRunningKeepTheOutputsEqual) {
    startServer(64);
    std::vector<ScheduledMessage> schedule;
    for (int m = 0; m < 60; ++m) {
        schedule.push_back({m * 4,
                            0,
                            static_cast<uint32_t>((m * 13) % 64),
                            {static_cast<uint8_t>(0x90 + m % 16), static_cast<uint8_t>(m),
                             static_cast<uint8_t>(127 - m)}});
    }
    const std::vector<std::pair<size_t, jack_nframes_t>> changes = {{15, 256}, {35, 1024}};
    expectSameAsLive(2000, 1024, 0, [&](SideBySide& rig, int* restarts) -> std::string {
        std::string error;
        if (!rig.start(decoderPair(), &error)) {
            return error;
        }
        HelperWatch helpers(rig.jalv().pid());
        bool resized = true;
        if (!rig.play(
                schedule,
                [&] {
                    for (const auto& [afterMessage, frames] : changes) {
                        resized =
                            resized &&
                            eventually([&] { return rig.sender().sentAt(afterMessage) != 0; }) &&
                            jack_set_buffer_size(rig.sender().client(), frames) == 0;
                    }
                },
                &error)) {
            return error;
        }
        helpers.look();
        *restarts = helpers.replacements();
        if (!resized) {
            return "jack_set_buffer_size failed";
        }
        // Each window: from the first message sent two periods after a size showed, to the
        // next size.
        const std::vector<jack_test::RecordedPeriod> periods = rig.recorder().periods();
        std::vector<std::pair<jack_nframes_t, jack_nframes_t>> windows;
        for (size_t p = 1; p + 2 < periods.size(); ++p) {
            if (periods[p].frames != periods[p - 1].frames) {
                if (!windows.empty()) {
                    windows.back().second = periods[p].frameTime;
                }
                windows.push_back({periods[p + 2].frameTime, SideBySide::kEndOfTime});
            }
        }
        if (windows.size() != changes.size()) {
            return std::to_string(windows.size()) + " size changes recorded";
        }
        for (const auto& [settled, until] : windows) {
            jack_nframes_t from = 0;
            for (size_t m = 0; m < schedule.size() && from == 0; ++m) {
                const jack_nframes_t at = rig.sender().sentAt(m) + schedule[m].offset;
                from = at >= settled && at < until ? at : 0;
            }
            if (from == 0) {
                return "no message after a size settled";
            }
            const std::string difference = rig.signalDifference(from, until);
            if (!difference.empty()) {
                return difference;
            }
        }
        return "";
    });
}

// ---------------------------------------------------------------------------------------------
// Parameters: -c at start, then the console's two ways of setting one, against live's --set
// and its console. The first half runs with Channel 2 and Strip Out System, the second, after
// the console lines, with Channel 3 and nothing stripped; the default (Channel All, Strip Out
// Timing) would differ from both.

TEST_F(JalvBridgeTest, ParametersFromTheCommandLineAndTheConsoleActAsLivesDo) {
    startServer(64);
    const std::string channel = installedModules().decoder.controlSymbol("Channel");
    const std::string strip = installedModules().decoder.controlSymbol("Strip Out");
    const std::vector<TableMessage> half = {
        {0, 0, 3, {0x91, 0x40, 0x41}},  // channel 2
        {1, 0, 40, {0xFA}},             // a system message, not timing
        {2, 0, 9, {0x92, 0x42, 0x43}},  // channel 3
        {3, 0, kLastFrame, {0xF8}},     // timing
        {4, 0, 0, {0x90, 0x44, 0x45}},  // channel 1
        {5, 0, 0, {0xB1, 0x46, 0x47}},  // channel 2
        {6, 0, 20, {0xF8}},
        {7, 0, 30, {0xE2, 0x48, 0x49}},  // channel 3
    };
    // The second half from the second sender, once both hosts have echoed the console lines:
    // each applies a line at the start of a period after its echo, before that period's MIDI.
    const std::vector<ScheduledMessage> first = scheduled(half, 64);
    const std::vector<ScheduledMessage> second = scheduled(half, 64, 2);
    expectSameAsLive(2000, 64, 0, [&](SideBySide& rig, int* restarts) -> std::string {
        std::string error;
        if (!rig.start(decoderPair({"--set", "Channel=2", "--set", "Strip Out=System"},
                                   {"-c", channel + "=2", "-c", strip + "=2"}),
                       &error)) {
            return error;
        }
        HelperWatch helpers(rig.jalv().pid());
        bool echoed = false;
        size_t console = 0;
        if (!rig.play(
                first,
                [&] {
                    // The first half played by both first: a line that jalv took at once
                    // could still reach the period of the last message, live's never.
                    if (!eventually([&] { return rig.sender().done(); }) || !rig.settle(1)) {
                        return;
                    }
                    console = rig.periodsRecorded();
                    rig.live().sendLine("set Channel 3");
                    rig.live().sendLine("set Strip Out=None");
                    rig.jalv().sendLine("set " + channel + " 3");
                    rig.jalv().sendLine(strip + " = 0");
                    echoed = rig.live().waitForOutput("Strip Out = None") &&
                             rig.jalv().waitForOutput(strip + " = 0");
                    rig.later().schedule(second);
                    rig.later().arm();
                },
                &error)) {
            return error;
        }
        helpers.look();
        *restarts = helpers.replacements();
        if (!echoed) {
            return "the console lines were not taken: " + rig.live().out() + rig.jalv().out();
        }
        // Not between: the Channel output shows the parameter, from whichever period took it.
        std::string difference = rig.signalDifference(0, rig.periodStart(console));
        if (difference.empty()) {
            difference = rig.signalDifference(rig.later().sentAt(0));
        }
        if (rig.liveSignalChanges() < 4) {
            return "live's outputs hardly changed: nothing was compared";
        }
        return difference;
    });
}

// ---------------------------------------------------------------------------------------------
// The selector with its four inputs: only Select's input comes out, event for event as live.

TEST_F(JalvBridgeTest, SelectorPassesOnlyTheChosenInputAsLiveDoes) {
    startServer(64);
    const std::string select = installedModules().selector.controlSymbol("Select");
    std::vector<TableMessage> table;
    for (int p = 0; p < 24; ++p) {
        const auto key = static_cast<uint8_t>(40 + p);
        table.push_back({p, p % 4, (p * 11) % 64, {0x90, key, static_cast<uint8_t>(1 + p % 4)}});
        if (p % 3 == 0) {
            // Several in one frame, on the chosen input and on another, at the last frame.
            table.push_back({p, 2, kLastFrame, {0xB0, key, 0x01}});
            table.push_back({p, 2, kLastFrame, {0xB0, key, 0x02}});
            table.push_back({p, 1, kLastFrame, {0xB0, key, 0x03}});
        }
    }
    const std::vector<ScheduledMessage> schedule = scheduled(table, 64);
    size_t chosen = 0;
    for (const TableMessage& message : table) {
        chosen += message.port == 2;
    }
    PairSetup setup;
    setup.liveArguments = {host::selectorLibrary(), "--inputs", "4", "--set", "Select=3"};
    setup.livePorts = {{"MIDI In 1", "MIDI In 2", "MIDI In 3", "MIDI In 4"}, {}, {"MIDI Out"}};
    setup.uri = installedModules().selector.uri;
    setup.jalvArguments = {"-c", select + "=3"};
    setup.jalvPorts = jalvPorts(installedModules().selector);
    expectSameAsLive(2000, 64, 0, [&](SideBySide& rig, int* restarts) -> std::string {
        const std::string error = playWatched(rig, setup, schedule, restarts);
        if (!error.empty()) {
            return error;
        }
        if (rig.liveMessages() != chosen) {
            return "live passed " + std::to_string(rig.liveMessages()) + " messages, not the " +
                   std::to_string(chosen) + " of input 3";
        }
        return rig.messageDifference(0);
    });
}

// ---------------------------------------------------------------------------------------------
// The bundles installed with other settings: the decoder's outputs as LV2 audio ports, the
// selector with two inputs (a URI of its own). Each against live with the same settings.

struct Variant {
    const char* name;
    const Lv2Plugin InstalledModules::*plugin;
    std::vector<std::string> liveArguments;
    HostPorts livePorts;
    std::vector<std::string> jalvArguments;
    std::vector<TableMessage> table;
};

void PrintTo(const Variant& variant, std::ostream* out) {
    *out << variant.name;
}

class JalvVariantTest : public JalvBridgeTest, public testing::WithParamInterface<Variant> {};

TEST_P(JalvVariantTest, OutputsEqualLivesWithTheSameSettings) {
    const Variant& variant = GetParam();
    startServer(64);
    const Lv2Plugin& plugin = installedModules().*variant.plugin;
    PairSetup setup;
    setup.liveArguments = variant.liveArguments;
    setup.liveArguments[0] =
        setup.liveArguments[0] == "DECODER" ? host::decoderLibrary() : host::selectorLibrary();
    setup.livePorts = variant.livePorts;
    setup.uri = plugin.uri;
    setup.jalvArguments = variant.jalvArguments;
    setup.jalvPorts = jalvPorts(plugin);
    const std::vector<ScheduledMessage> schedule = scheduled(variant.table, 64);
    expectSameAsLive(2000, 64, 0, [&](SideBySide& rig, int* restarts) -> std::string {
        const std::string error = playWatched(rig, setup, schedule, restarts);
        if (!error.empty()) {
            return error;
        }
        if (rig.liveSignalChanges() < 4 && rig.liveMessages() < 4) {
            return "live's outputs hardly changed: nothing was compared";
        }
        const std::string difference = rig.signalDifference(0);
        return difference.empty() ? rig.messageDifference(0) : difference;
    });
}

// Channels 1 to 3 in turn, and a system message now and then.
std::vector<TableMessage> channelsInTurn() {
    std::vector<TableMessage> table;
    for (int p = 0; p < 12; ++p) {
        table.push_back({p,
                         0,
                         p * 5,
                         {static_cast<uint8_t>(0x90 + p % 3), static_cast<uint8_t>(40 + p),
                          static_cast<uint8_t>(60 + p)}});
        if (p % 4 == 2) {
            table.push_back({p, 0, kLastFrame, {0xFA}});
        }
    }
    return table;
}

std::vector<TableMessage> alternating(int ports) {
    std::vector<TableMessage> table;
    for (int p = 0; p < 16; ++p) {
        table.push_back({p, p % ports, (p * 9) % 64, {0x90, static_cast<uint8_t>(50 + p), 0x40}});
        table.push_back({p, (p + 1) % ports, kLastFrame, {0x80, static_cast<uint8_t>(50 + p), 0}});
    }
    return table;
}

INSTANTIATE_TEST_SUITE_P(
    Bundles, JalvVariantTest,
    testing::Values(Variant{"audio_outputs",
                            &InstalledModules::decoderAudio,
                            {"DECODER"},
                            decoderLivePorts(),
                            {},
                            kDecoderTable},
                    // The plug-in rounds a control to the nearest value and clamps it into
                    // the parameter's range, as live's --set takes only what is in it.
                    Variant{"controls_rounded_and_clamped",
                            &InstalledModules::decoder,
                            {"DECODER", "--set", "Channel=2", "--set", "Strip Out=System"},
                            decoderLivePorts(),
                            {"-c", "channel=1.6", "-c", "strip_out=7"},
                            channelsInTurn()},
                    Variant{"two_inputs",
                            &InstalledModules::selectorTwo,
                            {"SELECTOR", "--inputs", "2", "--set", "Select=2"},
                            {{"MIDI In 1", "MIDI In 2"}, {}, {"MIDI Out"}},
                            {"-c", "select=2"},
                            alternating(2)}),
    [](const testing::TestParamInfo<Variant>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// The helper lost while jalv plays: killed, or frozen (which the plug-in sees as a missed
// deadline, and the restart then kills). jalv and the server play on; jalv's outputs hold
// their last values from the period after the loss until a new helper is there, whose module is
// silent until a message comes; then a new message gives
// live's values again, with the parameters set at start and on the console restored: Channel 2
// lets the channel-1 message pass by, Strip Out None keeps the timing message.

struct Loss {
    const char* name;
    int signal;
};

void PrintTo(const Loss& loss, std::ostream* out) {
    *out << loss.name;
}

class JalvHelperLossTest : public JalvBridgeTest, public testing::WithParamInterface<Loss> {};

TEST_P(JalvHelperLossTest, JalvPlaysOnHoldingItsOutputsAndComesBackWithItsParameters) {
    const Loss loss = GetParam();
    startServer(64);
    const std::string channel = installedModules().decoder.controlSymbol("Channel");
    const std::string strip = installedModules().decoder.controlSymbol("Strip Out");
    std::vector<ScheduledMessage> before;
    for (int p = 0; p < 10; ++p) {
        before.push_back(
            {p * 2, 0, static_cast<uint32_t>(p * 5), {0x91, static_cast<uint8_t>(p), 0x30}});
    }
    // Sent once the new helper is there: the same message again and again until the plug-in
    // has taken the helper back, then the ones that show the parameters.
    std::vector<ScheduledMessage> after;
    constexpr int kProbes = 150;
    for (int p = 0; p < kProbes; ++p) {
        after.push_back({p * 8, 0, 7, {0x91, 0x50, 0x51}});
    }
    const size_t firstTelling = after.size();
    after.push_back({kProbes * 8 + 2, 0, 11, {0x90, 0x52, 0x53}});  // channel 1
    after.push_back({kProbes * 8 + 4, 0, 63, {0xF8}});              // timing, at the last frame
    after.push_back({kProbes * 8 + 6, 0, 40, {0x91, 0x54, 0x55}});  // channel 2
    expectSameAsLive(6000, 64, 1, [&](SideBySide& rig, int* restarts) -> std::string {
        std::string error;
        if (!rig.start(decoderPair({"--set", "Channel=2"}, {"-c", channel + "=2"}), &error)) {
            return error;
        }
        rig.live().sendLine("set Strip Out=None");
        rig.jalv().sendLine(strip + " = 0");
        if (!rig.live().waitForOutput("Strip Out = None") ||
            !rig.jalv().waitForOutput(strip + " = 0")) {
            return "the console lines were not taken";
        }
        // Any helper the plug-in replaced before the loss counts as a restart the test did not
        // cause: the loss is of the one there when the signal goes.
        HelperWatch helpers(rig.jalv().pid());
        FrozenHelperGuard guard;
        pid_t lost = -1;
        size_t soundingPeriod = 0;
        size_t lossPeriod = 0;
        std::string during;
        if (!rig.play(
                before,
                [&] {
                    if (!eventually([&] { return rig.sender().done(); })) {
                        return;
                    }
                    helpers.look();
                    lost = helpers.current();
                    if (lost <= 0) {
                        during = "jalv has no helper";
                        return;
                    }
                    guard.watch(lost);
                    // Counted before the signal, which a loaded machine may keep this thread
                    // from following at once: the periods before this one have ended sounding.
                    soundingPeriod = rig.periodsRecorded();
                    // The helper answers nothing once kill() has returned: the period that runs
                    // then may still sound, the one after it must not.
                    kill(lost, loss.signal);
                    lossPeriod = rig.periodsRecorded();
                    const char gone = loss.signal == SIGSTOP ? 'T' : 'Z';
                    if (!eventually([&] {
                            const char state = bridge_test::processState(lost);
                            return state == gone || state == '\0';
                        })) {
                        during = "the helper did not take the signal";
                        return;
                    }
                    // The restart: a new helper, and the old one gone (a frozen one killed).
                    if (!eventually([&] {
                            helpers.look();
                            return helpers.current() != lost && helpers.current() > 0 &&
                                   bridge_test::ended(lost);
                        })) {
                        during = "no new helper came";
                        return;
                    }
                    if (bridge_test::ended(rig.jalv().pid()) || !server_.running() ||
                        !jack_port_connected_to(
                            jack_port_by_name(rig.sender().client(), rig.sender().port(0).c_str()),
                            rig.jalvPort(jalvPorts(installedModules().decoder).midiInputs[0])
                                .c_str())) {
                        during = "jalv or its connections went with the helper";
                        return;
                    }
                    rig.later().schedule(after);
                    rig.later().arm();
                },
                &error)) {
            return error + " " + during;
        }
        helpers.look();
        *restarts = helpers.replacements();
        if (!during.empty()) {
            return during;
        }
        if (bridge_test::ended(rig.jalv().pid())) {
            return "jalv ended: " + rig.jalv().err();
        }
        const jack_nframes_t silentFrom = rig.periodStart(lossPeriod + 1);
        if (soundingPeriod == 0 || lossPeriod == 0 || silentFrom == 0) {
            return "the periods of the loss were not recorded";
        }
        if (rig.jalvSoundBetween(rig.periodStart(soundingPeriod - 1),
                                 rig.periodStart(soundingPeriod)) == 0) {
            return "jalv was silent before the loss already: its silence shows nothing";
        }
        const jack_nframes_t telling =
            rig.later().sentAt(firstTelling) + after[firstTelling].offset;
        // The new helper's module plays silence until the first probe reaches it (or the probe
        // at once, when it came while the new helper was starting and waited), then sound.
        const jack_nframes_t renewed = rig.jalvChangeBetween(silentFrom, telling);
        const jack_nframes_t back = renewed == 0 ? 0 : rig.jalvSoundBetween(renewed, telling);
        if (back == 0) {
            return "jalv's outputs did not come back while the probes went out";
        }
        const std::string held = rig.jalvHeldThenSilent(silentFrom, back);
        if (!held.empty()) {
            return "after the loss (from frame " + std::to_string(silentFrom) + "): " + held;
        }
        const std::string difference = rig.signalDifference(back);
        if (!difference.empty()) {
            return "after the restart: " + difference;
        }
        // For the record (no bound on it): how long jalv went without a helper.
        RecordProperty("frames_from_loss_to_first_sound",
                       std::to_string(back - rig.periodStart(lossPeriod)));
        return "";
    });
}

INSTANTIATE_TEST_SUITE_P(Signals, JalvHelperLossTest,
                         testing::Values(Loss{"killed", SIGKILL}, Loss{"frozen", SIGSTOP}),
                         [](const testing::TestParamInfo<Loss>& info) {
                             return std::string(info.param.name);
                         });

// ---------------------------------------------------------------------------------------------
// The helper stopped for a few periods, well inside the grace, while a note ends: nothing the
// host sent is lost. The periods without an answer hold the outputs, the note-off waits in the
// plug-in, and once the helper is back (taken back with its state) it plays: the selector passes
// the note-off on, Note Gate's gate falls to 0, as in live. The host's log has a line for it.

struct StoppedCase {
    const char* name;
    const Lv2Plugin InstalledModules::*plugin;
    std::vector<std::string> liveArguments;
    HostPorts livePorts;
    std::vector<std::string> jalvArguments;
};

void PrintTo(const StoppedCase& stopped, std::ostream* out) {
    *out << stopped.name;
}

class JalvStoppedHelperTest : public JalvBridgeTest,
                              public testing::WithParamInterface<StoppedCase> {};

// jalv's messages on its first MIDI output (the recorder's port 1, after live's).
std::vector<jack_test::RecordedMessage> jalvMessages(SideBySide& rig) {
    std::vector<jack_test::RecordedMessage> found;
    for (const jack_test::RecordedMessage& message : rig.recorder().messages()) {
        if (message.port == 1) {
            found.push_back(message);
        }
    }
    return found;
}

TEST_P(JalvStoppedHelperTest, WhatCameMeanwhilePlaysOnceItIsBack) {
    const StoppedCase& stopped = GetParam();
    startServer(64);
    const Lv2Plugin& plugin = installedModules().*stopped.plugin;
    PairSetup setup;
    setup.liveArguments = stopped.liveArguments;
    setup.livePorts = stopped.livePorts;
    setup.uri = plugin.uri;
    setup.jalvArguments = stopped.jalvArguments;
    setup.jalvPorts = jalvPorts(plugin);
    const std::vector<uint8_t> noteOff = {0x80, 0x3C, 0x00};
    const std::vector<ScheduledMessage> noteOn = {{0, 0, 20, {0x90, 0x3C, 0x64}}};
    if (setup.liveArguments[0] == "SELECTOR") {
        setup.liveArguments[0] = host::selectorLibrary();
    } else if (setup.liveArguments[0] == "NOTE_GATE") {
        setup.liveArguments[0] = bridge_test::noteGateLibrary();
    }
    expectSameAsLive(3000, 64, 0, [&](SideBySide& rig, int* restarts) -> std::string {
        std::string error;
        if (!rig.start(setup, &error)) {
            return error;
        }
        HelperWatch helpers(rig.jalv().pid());
        FrozenHelperGuard guard;
        std::string during;
        uint32_t missed = 0;
        size_t resumed = 0;
        if (!rig.play(
                noteOn,
                [&] {
                    if (!eventually([&] { return rig.sender().done(); }) || !rig.settle(2)) {
                        during = "the note-on did not go out";
                        return;
                    }
                    const pid_t helper = helpers.current();
                    guard.watch(helper);
                    if (helper <= 0 || kill(helper, SIGSTOP) != 0 ||
                        !eventually([&] { return bridge_test::processState(helper) == 'T'; })) {
                        during = "the helper did not stop";
                        return;
                    }
                    // The note-off in the next period, then one more for it to have gone by.
                    rig.later().schedule({{0, 0, 30, noteOff}});
                    rig.later().arm();
                    if (!eventually([&] { return rig.later().done(); }) || !rig.settle(1)) {
                        during = "the note-off did not go out";
                    }
                    missed = bridge_test::missedPieces(helper);
                    kill(helper, SIGCONT);
                    rig.settle(4);
                    resumed = rig.periodsRecorded();
                },
                &error)) {
            return error + " " + during;
        }
        helpers.look();
        *restarts = helpers.replacements();
        if (!during.empty()) {
            return during;
        }
        if (missed == 0) {
            return "the plug-in missed no piece while its helper was stopped: nothing was shown";
        }
        // Once the helper has played what it was sent meanwhile, jalv is live again.
        const std::string difference = stopped.livePorts.midiOutputs.empty()
                                           ? rig.signalDifference(rig.periodStart(resumed))
                                           : "";
        if (!difference.empty()) {
            return "after the helper was back: " + difference;
        }
        if (!stopped.livePorts.midiOutputs.empty()) {
            size_t offs = 0;
            for (const jack_test::RecordedMessage& message : jalvMessages(rig)) {
                offs += message.bytes == noteOff ? 1 : 0;
            }
            if (offs != 1) {
                return "jalv passed on " + std::to_string(offs) + " note-offs, not 1";
            }
        }
        const std::string line = pluginLines(rig.jalv().out() + rig.jalv().err());
        if (!eventually([&] {
                const std::string lines = pluginLines(rig.jalv().out() + rig.jalv().err());
                return lines.find("(instance 1)") != std::string::npos &&
                       lines.find("taken back") != std::string::npos;
            })) {
            return "no line in jalv's log of the helper taken back:" + line;
        }
        return "";
    });
}

INSTANTIATE_TEST_SUITE_P(
    Modules, JalvStoppedHelperTest,
    testing::Values(
        StoppedCase{"selector",
                    &InstalledModules::selector,
                    {"SELECTOR", "--inputs", "4", "--set", "Select=1"},
                    {{"MIDI In 1", "MIDI In 2", "MIDI In 3", "MIDI In 4"}, {}, {"MIDI Out"}},
                    {"-c", "select=1"}},
        StoppedCase{"note_gate",
                    &InstalledModules::noteGate,
                    {"NOTE_GATE"},
                    {{"MIDI In"}, {"Gate", "Pitch"}, {}},
                    {}}),
    [](const testing::TestParamInfo<StoppedCase>& info) { return std::string(info.param.name); });

// However jalv ends, no helper is left within a second: killed outright, the helper sees the
// plug-in's pipe close; otherwise the plug-in's cleanup ends it.
TEST_F(JalvBridgeTest, HelperEndsWithJalvHoweverJalvEnds) {
    startServer(64);
    struct Way {
        const char* name;
        std::function<void(jack_test::ConsoleChild&)> end;
    };
    const Way ways[] = {
        {"killed", [](jack_test::ConsoleChild& jalv) { jalv.signal(SIGKILL); }},
        {"terminated", [](jack_test::ConsoleChild& jalv) { jalv.signal(SIGTERM); }},
        {"end of input", [](jack_test::ConsoleChild& jalv) { jalv.closeInput(); }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        jack_test::ConsoleChild jalv;
        static int count = 0;
        ASSERT_TRUE(jalv.start(
            JALV_PROGRAM,
            {"-x", "-n", "jalv_ends_" + std::to_string(getpid()) + "_" + std::to_string(++count),
             installedModules().decoder.uri}));
        pid_t helper = -1;
        ASSERT_TRUE(eventually([&] { return (helper = bridge_test::helperOf(jalv.pid())) > 0; }))
            << jalv.out() << jalv.err();
        way.end(jalv);
        EXPECT_NE(jalv.wait(), -1);
        EXPECT_TRUE(eventually([&] { return bridge_test::ended(helper); }, 1000))
            << "helper " << helper << " still there, state " << bridge_test::processState(helper);
        if (!bridge_test::ended(helper)) {
            kill(helper, SIGKILL);
        }
    }
}

}  // namespace
