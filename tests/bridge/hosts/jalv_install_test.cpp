// What `modhost lv2 install` writes, played by jalv beside `modhost live` on a JACK server of the
// test's own: a list parameter whose items have values of their own ("Down=-12,Same=0,Up=12")
// plays each item's value, from -c and from the console, as live's --set and console do; and
// the decoder installed into one bundle twice, with CV and with audio outputs (a module added
// after them), plays both ways as live does.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <memory>

#include "tests/bridge/hosts/helper_watch.h"
#include "tests/bridge/hosts/lv2_bundle.h"
#include "tests/bridge/hosts/side_by_side.h"
#include "tests/support/eventually.h"
#include "tests/support/jack/jack_test_server.h"
#include "tests/support/library_paths.h"

// The test process's own: the JACK client library leaks when a client cannot open yet.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:jack_client_open\nleak:libdb-5.3.so\n";
}

namespace {

using bridge_test::HostPorts;
using bridge_test::Lv2Plugin;
using bridge_test::Lv2PortKind;
using bridge_test::PairSetup;
using bridge_test::SideBySide;
using jack_test::ScheduledMessage;
using test_support::eventually;

constexpr int kPeriod = 64;
const char kUriPrefix[] = "urn:quorvel-modules:lv2:";

bool fileExists(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0;
}

// The bundles in the folder, by name.
std::vector<std::string> bundlesIn(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* listing = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(listing)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") {
                names.push_back(name);
            }
        }
        closedir(listing);
    }
    return names;
}

// Three installs into the one default bundle: the decoder, the decoder with audio outputs, the
// list module.
struct Installed {
    bridge_test::Lv2Folder folder;
    std::string error;  // empty once all three are there, in one bundle
    Lv2Plugin decoder;
    Lv2Plugin decoderAudio;
    Lv2Plugin listValues;
};

const Installed& installed() {
    static const std::unique_ptr<Installed> once = [] {
        auto made = std::make_unique<Installed>();
        std::vector<Lv2Plugin> plugins;
        if (!made->folder.install({host::decoderLibrary()}, &made->error) ||
            !made->folder.install({"--outputs", "audio", host::decoderLibrary()}, &made->error) ||
            !made->folder.install({LIST_VALUES_LIBRARY}, &made->error) ||
            !made->folder.plugins(&plugins, &made->error)) {
            return made;
        }
        for (const Lv2Plugin& plugin : plugins) {
            const std::string name = plugin.uri.substr(std::string(kUriPrefix).size());
            (name == "Zarn%20Tessik"         ? made->decoder
             : name == "Zarn%20Tessik:audio" ? made->decoderAudio
                                             : made->listValues) = plugin;
        }
        const std::vector<std::string> bundles = bundlesIn(made->folder.path());
        if (plugins.size() != 3 ||
            made->listValues.uri != kUriPrefix + std::string("List%20Values") ||
            bundles != std::vector<std::string>{"modhost-modules.lv2"}) {
            made->error = std::to_string(plugins.size()) + " plug-ins in " +
                          std::to_string(bundles.size()) + " bundles, not three in one";
        }
        return made;
    }();
    return *once;
}

HostPorts jalvPorts(const Lv2Plugin& plugin) {
    return {plugin.symbols(Lv2PortKind::midiInput), plugin.symbols(Lv2PortKind::signalOutput),
            plugin.symbols(Lv2PortKind::midiOutput)};
}

PairSetup listValuesPair(const std::vector<std::string>& liveExtra,
                         const std::vector<std::string>& jalvExtra) {
    PairSetup setup;
    setup.liveArguments = {LIST_VALUES_LIBRARY};
    setup.liveArguments.insert(setup.liveArguments.end(), liveExtra.begin(), liveExtra.end());
    setup.livePorts = {{"MIDI In"}, {"Semitones"}, {}};
    setup.uri = installed().listValues.uri;
    setup.jalvArguments = jalvExtra;
    setup.jalvPorts = jalvPorts(installed().listValues);
    return setup;
}

// A few messages the list module leaves alone: the rig plays while they go out.
std::vector<ScheduledMessage> someMessages(int64_t firstPeriod = 0) {
    std::vector<ScheduledMessage> out;
    for (int64_t p = 0; p < 6; ++p) {
        out.push_back({firstPeriod + p * 2, 0, static_cast<uint32_t>(p * 7), {0x90, 0x40, 0x40}});
    }
    return out;
}

// "" when every jalv sample of the recorded periods [from, until) is `value`.
std::string jalvHolds(SideBySide& rig, size_t from, size_t until, float value) {
    const std::vector<jack_test::RecordedPeriod> periods = rig.recorder().periods();
    until = std::min(until, periods.size());
    if (from + 1 >= until) {
        return "too few periods recorded";
    }
    for (size_t p = from; p < until; ++p) {
        for (float sample : rig.recorder().samples(p, 1)) {
            if (sample != value) {
                return "jalv's Semitones held " + std::to_string(sample) + " in period " +
                       std::to_string(p) + ", not " + std::to_string(value);
            }
        }
    }
    return "";
}

constexpr size_t kEveryPeriod = ~size_t{0};

class JalvInstallTest : public testing::Test {
  protected:
    void SetUp() override {
        if (!fileExists(BRIDGE_PLUGIN)) {
            GTEST_SKIP() << BRIDGE_PLUGIN << " is not built (scripts/build64.sh)";
        }
        ASSERT_EQ(installed().error, "");
        std::string error;
        ASSERT_TRUE(server_.start(kPeriod, &error)) << error;
    }

    // Runs `attempt` on a fresh pair of hosts until it gives no failure, at most three times,
    // and only again when the machine is to blame: the plug-in replaced the helper or gave up
    // waiting for a piece (which silences a period), as the bridge's own lines and the helper's
    // count show. Any other failure counts at once.
    void expectSameAsLive(const std::function<std::string(SideBySide&)>& attempt) {
        std::string failure;
        for (int round = 0; round < 3; ++round) {
            auto rig = std::make_unique<SideBySide>(2000, kPeriod);
            failure = attempt(*rig);
            if (failure.empty()) {
                return;
            }
            const pid_t helper = bridge_test::helperOf(rig->jalv().pid());
            const uint32_t missed = helper > 0 ? bridge_test::missedPieces(helper) : 0;
            const std::string output = rig->jalv().out() + rig->jalv().err();
            const bool machine = missed > 0 || output.find("restarting") != std::string::npos;
            failure += "\n(round " + std::to_string(round + 1) + ", " + std::to_string(missed) +
                       " pieces missed)";
            if (!machine) {
                break;
            }
        }
        ADD_FAILURE() << failure << "\nserver " << server_.name();
    }

    jack_test::JackTestServer server_;
};

struct Setting {
    const char* name;
    std::vector<std::string> live;
    std::vector<std::string> jalv;
    float value;  // what the module then holds
};

TEST_F(JalvInstallTest, ListControlsPlayTheItemsValuesAsLivesSetDoes) {
    const std::string shift = installed().listValues.controlSymbol("Shift");
    const Setting settings[] = {
        {"the default, Same", {}, {}, 0.0f},
        {"Down", {"--set", "Shift=Down"}, {"-c", shift + "=-12"}, -12.0f},
        {"Up by its value", {"--set", "Shift=12"}, {"-c", shift + "=12"}, 12.0f},
        {"between Same and Up, nearer Same", {"--set", "Shift=Same"}, {"-c", shift + "=5"}, 0.0f},
        {"halfway: away from zero", {"--set", "Shift=Up"}, {"-c", shift + "=6"}, 12.0f},
        {"below the lowest", {"--set", "Shift=Down"}, {"-c", shift + "=-100"}, -12.0f},
    };
    for (const Setting& setting : settings) {
        SCOPED_TRACE(setting.name);
        expectSameAsLive([&](SideBySide& rig) -> std::string {
            std::string error;
            if (!rig.start(listValuesPair(setting.live, setting.jalv), &error) ||
                !rig.play(
                    someMessages(), [] {}, &error)) {
                return error;
            }
            const std::string held = jalvHolds(rig, 0, kEveryPeriod, setting.value);
            return held.empty() ? rig.signalDifference(0) : held;
        });
    }
}

// From Down to Up on both consoles: live takes the item's name, jalv the value.
TEST_F(JalvInstallTest, AListControlSetOnTheConsoleActsAsLivesDoes) {
    const std::string shift = installed().listValues.controlSymbol("Shift");
    expectSameAsLive([&](SideBySide& rig) -> std::string {
        std::string error;
        if (!rig.start(listValuesPair({"--set", "Shift=Down"}, {"-c", shift + "=-12"}), &error)) {
            return error;
        }
        bool echoed = false;
        size_t console = 0;
        if (!rig.play(
                someMessages(),
                [&] {
                    if (!eventually([&] { return rig.sender().done(); }) || !rig.settle(1)) {
                        return;
                    }
                    console = rig.periodsRecorded();
                    rig.live().sendLine("set Shift Up");
                    rig.jalv().sendLine(shift + " = 12");
                    echoed = rig.live().waitForOutput("Shift = Up") &&
                             rig.jalv().waitForOutput(shift + " = 12");
                    // Sent once both have echoed: each applies a line by the next period.
                    rig.later().schedule(someMessages(2));
                    rig.later().arm();
                },
                &error)) {
            return error;
        }
        if (!echoed) {
            return "the console lines were not taken: " + rig.live().out() + rig.jalv().out();
        }
        std::string difference = rig.signalDifference(0, rig.periodStart(console));
        if (difference.empty()) {
            difference = rig.signalDifference(rig.later().sentAt(0));
        }
        if (!difference.empty()) {
            return difference;
        }
        const std::string before = jalvHolds(rig, 0, console, -12.0f);
        if (!before.empty()) {
            return "before the console: " + before;
        }
        const std::vector<jack_test::RecordedPeriod> periods = rig.recorder().periods();
        size_t after = 0;
        while (after < periods.size() && periods[after].frameTime < rig.later().sentAt(0)) {
            ++after;
        }
        const std::string now = jalvHolds(rig, after, kEveryPeriod, 12.0f);
        return now.empty() ? "" : "after the console: " + now;
    });
}

// Both from one bundle, each against live with the same outputs.
TEST_F(JalvInstallTest, TheDecoderInstalledWithCvAndAudioOutputsPlaysBothWays) {
    const std::vector<std::vector<uint8_t>> messages = {
        {0x90, 0x3C, 0x64}, {0xB2, 0x07, 0x7F}, {0xE5, 0x00, 0x40}, {0xC9, 0x11}, {0xFA},
        {0x81, 0x3D, 0x10}};
    std::vector<ScheduledMessage> schedule;
    for (size_t m = 0; m < messages.size(); ++m) {
        schedule.push_back({static_cast<int64_t>(m * 2), 0,
                            static_cast<uint32_t>((m * 17) % kPeriod), messages[m]});
    }
    for (const Lv2Plugin* plugin : {&installed().decoder, &installed().decoderAudio}) {
        SCOPED_TRACE(plugin->uri);
        PairSetup setup;
        setup.liveArguments = {host::decoderLibrary()};
        setup.livePorts = {
            {"MIDI"}, {"Volts Combined", "Status", "Channel", "Data 1", "Data 2"}, {}};
        setup.uri = plugin->uri;
        setup.jalvPorts = jalvPorts(*plugin);
        expectSameAsLive([&](SideBySide& rig) -> std::string {
            std::string error;
            if (!rig.start(setup, &error) || !rig.play(
                                                 schedule, [] {}, &error)) {
                return error;
            }
            if (rig.liveSignalChanges() < 4) {
                return "live's outputs hardly changed: nothing was compared";
            }
            return rig.signalDifference(0);
        });
    }
}

}  // namespace
