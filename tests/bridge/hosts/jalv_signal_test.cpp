// Modules without MIDI input, installed with `modhost lv2 install` and played by jalv on a JACK
// server of the test's own: what jalv's ports carry, recorded period by period, is what
// `modhost play` renders of the same module at the same rate, sample for sample. The kit stage
// points it at an author's LFO and gain (`modhost new`) and at the installed modhost's play:
// SIGNAL_LFO_LIBRARY, SIGNAL_GAIN_LIBRARY and SIGNAL_MODHOST in the environment.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>

#include "tests/bridge/hosts/helper_watch.h"
#include "tests/bridge/hosts/lv2_bundle.h"
#include "tests/bridge/hosts/process_table.h"
#include "tests/support/child_process.h"
#include "tests/support/eventually.h"
#include "tests/support/jack/audio_sender.h"
#include "tests/support/jack/console_child.h"
#include "tests/support/jack/jack_test_server.h"
#include "tests/support/jack/test_clients.h"

// The test process's own: the JACK client library leaks when a client cannot open yet.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:jack_client_open\nleak:libdb-5.3.so\n";
}

namespace {

using bridge_test::Lv2Folder;
using bridge_test::Lv2Plugin;
using bridge_test::Lv2PortKind;
using test_support::ChildResult;
using test_support::eventually;
using test_support::runChild;
using test_support::sameBits;

constexpr int kPeriod = 64;
constexpr size_t kPeriods = 300;       // the LFO's recording: 0.4 s at 48 kHz
constexpr size_t kMostPeriods = 1000;  // the gain's: its input, 0.5 s, and a few periods

bool fileExists(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0;
}

// The environment's `name`, else `built`.
std::string given(const char* name, const char* built) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : built;
}

std::string lfoLibrary() {
    return given("SIGNAL_LFO_LIBRARY", LFO_LIBRARY);
}

std::string gainLibrary() {
    return given("SIGNAL_GAIN_LIBRARY", GAIN_LIBRARY);
}

std::string uniqueName(const char* what) {
    static int count = 0;
    return std::string(what) + "_" + std::to_string(getpid()) + "_" + std::to_string(++count);
}

std::string soxi(const std::string& wav, const char* what) {
    const ChildResult result = runChild("/usr/bin/soxi", {what, wav});
    const std::vector<std::string> said = test_support::lines(result.out);
    return result.exitCode == 0 && !said.empty() ? said[0] : "";
}

// The first channel of a 32-bit float WAV play wrote, every bit as written: soxi for its shape,
// the samples the file's last bytes (sox's own reading would round small floats).
std::vector<float> playedWav(const std::string& wav, std::string* error) {
    if (soxi(wav, "-e") != "Floating Point PCM" || soxi(wav, "-b") != "32") {
        *error = wav + ": not the 32-bit float WAV play writes";
        return {};
    }
    const size_t frames = std::stoul(soxi(wav, "-s"));
    const size_t channels = std::stoul(soxi(wav, "-c"));
    const std::string bytes = test_support::readFile(wav);
    const size_t data = frames * channels * sizeof(float);
    if (bytes.size() < data) {
        *error = wav + ": shorter than its " + std::to_string(frames) + " frames";
        return {};
    }
    std::vector<float> samples(frames);
    for (size_t n = 0; n < frames; ++n) {
        std::memcpy(&samples[n], bytes.data() + bytes.size() - data + n * channels * sizeof(float),
                    sizeof(float));
    }
    return samples;
}

// `modhost play LIBRARY --rate 48000 --wav ... EXTRA`: the first output's samples.
std::vector<float> playRender(const std::string& library, const std::vector<std::string>& extra,
                              std::string* error) {
    const std::string wav = testing::TempDir() + uniqueName("jalv_signal") + ".wav";
    std::vector<std::string> arguments = {"play", library, "--rate", "48000", "--wav", wav};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    const ChildResult played = runChild(given("SIGNAL_MODHOST", MODHOST_PROGRAM), arguments);
    std::vector<float> samples;
    if (played.exitCode != 0) {
        *error = "modhost play: " + played.err;
    } else {
        samples = playedWav(wav, error);
    }
    unlink(wav.c_str());
    return samples;
}

// jalv playing one plug-in, its first signal output recorded once the recorder's connection
// plays and, for a plug-in with a signal input, a WAV's samples sent into that input from a
// period of the recording on. The module's clock began at jalv's first cycle, before either.
class JalvRecording {
  public:
    JalvRecording() : recorder_(kMostPeriods, kPeriod) {}

    // `inputWav` empty: nothing is sent.
    bool start(const Lv2Plugin& plugin, const std::vector<std::string>& jalvArguments,
               const std::string& inputWav, std::string* error) {
        sending_ = !inputWav.empty();
        if (!recorder_.open(uniqueName("recorder")) ||
            (sending_ && !sender_.open(uniqueName("sender")))) {
            *error = "the test's clients did not open";
            return false;
        }
        if (sending_ && !sender_.loadWav(inputWav, 1, error)) {
            return false;
        }
        name_ = uniqueName("jalv");
        std::vector<std::string> arguments = {"-x", "-n", name_};
        arguments.insert(arguments.end(), jalvArguments.begin(), jalvArguments.end());
        arguments.push_back(plugin.uri);
        jalv_.outputOnTerminal();
        started_ = std::chrono::steady_clock::now();
        if (!jalv_.start(JALV_PROGRAM, arguments)) {
            *error = "jalv did not start";
            return false;
        }
        output_ = name_ + ":" + plugin.symbols(Lv2PortKind::signalOutput).at(0);
        input_ = sending_ ? name_ + ":" + plugin.symbols(Lv2PortKind::signalInput).at(0) : "";
        const auto there = [&](const std::string& port) {
            return port.empty() || jack_port_by_name(recorder_.client(), port.c_str()) != nullptr;
        };
        const bool up = eventually(
            [&] { return bridge_test::ended(jalv_.pid()) || (there(output_) && there(input_)); });
        if (!up || bridge_test::ended(jalv_.pid())) {
            *error = "jalv did not come up with its ports: " + jalv_.out() + jalv_.err();
            return false;
        }
        recorder_.addAudioPorts(1);
        if (!recorder_.activate() || !recorder_.connect(output_, recorder_.audioPort(0))) {
            *error = "the recorder did not connect";
            return false;
        }
        // A connection plays only from the cycle in which the graph takes it.
        if (!eventually([&] {
                jack_port_t* port =
                    jack_port_by_name(recorder_.client(), recorder_.audioPort(0).c_str());
                return port != nullptr && jack_port_connected(port) >= 1;
            })) {
            *error = "the connection was not taken into the graph";
            return false;
        }
        return true;
    }

    // Records `periods` periods, or, while sending, from before the first sample sent until
    // after the last; the samples in order, from frame time `*from`.
    bool record(size_t periods, std::vector<float>* samples, jack_nframes_t* from,
                std::string* error) {
        recorder_.arm();
        if (sending_) {
            sender_.addPort();
            if (!eventually([&] { return recorder_.periodsRecorded() >= 2; }) ||
                !sender_.activate() || !sender_.connect(sender_.port(), input_) ||
                !eventually([&] { return sender_.done(); })) {
                *error = "the sender's samples did not all go out";
                return false;
            }
            periods = recorder_.periodsRecorded() + 2;
        }
        const bool recorded = eventually([&] { return recorder_.periodsRecorded() >= periods; });
        recorder_.stopRecording();
        recorder_.close();
        sender_.close();
        seconds_ =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
        if (!recorded) {
            *error = "the recorder stopped before the end";
            return false;
        }
        const std::vector<jack_test::RecordedPeriod> kept = recorder_.periods();
        for (size_t p = 0; p < kept.size(); ++p) {
            if (p > 0 && kept[p].frameTime != kept[p - 1].frameTime + kPeriod) {
                *error = "the server skipped a cycle between recorded periods " +
                         std::to_string(p - 1) + " and " + std::to_string(p);
                return false;
            }
            const std::vector<float> period = recorder_.samples(p, 0);
            samples->insert(samples->end(), period.begin(), period.end());
        }
        *from = kept.empty() ? 0 : kept[0].frameTime;
        return true;
    }

    // From jalv's start to the recording's end: longer than the module has played.
    double seconds() const { return seconds_; }
    // The frame time of the period the sender's first sample went out in.
    jack_nframes_t sentFrom() const { return sender_.startedAt(); }
    jack_test::ConsoleChild& jalv() { return jalv_; }

  private:
    bool sending_ = false;
    std::string name_;
    std::string output_;
    std::string input_;
    jack_test::ConsoleChild jalv_;
    jack_test::Recorder recorder_;
    jack_test::AudioSender sender_;
    std::chrono::steady_clock::time_point started_;
    double seconds_ = 0;
};

// "" when `recorded` is a stretch of `render` that begins on a period's first frame (the module
// has played whole periods since its clock began), else what was looked for.
std::string foundInRender(const std::vector<float>& recorded, const std::vector<float>& render) {
    for (size_t at = 0; at + recorded.size() <= render.size(); at += kPeriod) {
        size_t n = 0;
        while (n < recorded.size() && sameBits(recorded[n], render[at + n])) {
            ++n;
        }
        if (n == recorded.size()) {
            return "";
        }
    }
    return "jalv's " + std::to_string(recorded.size()) + " recorded samples (first " +
           std::to_string(recorded.front()) + ") are nowhere in play's " +
           std::to_string(render.size()) + " at a period's start";
}

class JalvSignalTest : public testing::Test {
  protected:
    void SetUp() override {
        if (!fileExists(BRIDGE_PLUGIN)) {
            GTEST_SKIP() << BRIDGE_PLUGIN << " is not built (scripts/build64.sh)";
        }
        std::string error;
        ASSERT_TRUE(server_.start(kPeriod, &error)) << error;
    }

    // Runs `attempt` on a fresh jalv until it gives no failure, at most three times, and only
    // again when the machine is to blame: the plug-in gave up waiting for a piece (which holds
    // a period) or replaced the helper.
    void expectPlays(const std::function<std::string(JalvRecording&)>& attempt) {
        std::string failure;
        for (int round = 0; round < 3; ++round) {
            JalvRecording rig;
            failure = attempt(rig);
            if (failure.empty()) {
                return;
            }
            const pid_t helper = bridge_test::helperOf(rig.jalv().pid());
            const uint32_t missed = helper > 0 ? bridge_test::missedPieces(helper) : 0;
            const std::string output = rig.jalv().out() + rig.jalv().err();
            failure += "\n(round " + std::to_string(round + 1) + ", " + std::to_string(missed) +
                       " pieces missed)";
            if (missed == 0 && output.find("restarting") == std::string::npos) {
                break;
            }
        }
        ADD_FAILURE() << failure << "\nserver " << server_.name();
    }

    jack_test::JackTestServer server_;
};

TEST_F(JalvSignalTest, TheLfoWithoutMidiInputPlaysAsPlayRendersIt) {
    Lv2Folder folder;
    std::string error;
    std::vector<Lv2Plugin> plugins;
    ASSERT_TRUE(folder.install({lfoLibrary()}, &error)) << error;
    ASSERT_TRUE(folder.plugins(&plugins, &error)) << error;
    ASSERT_EQ(plugins.size(), 1U);
    const Lv2Plugin& lfo = plugins[0];
    EXPECT_TRUE(lfo.symbols(Lv2PortKind::midiInput).empty());
    // The tree's LFO at 440 Hz, where every sample of a period differs; an author's LFO (one of
    // modhost new has no parameter) as it comes.
    std::vector<std::string> jalvSettings;
    std::vector<std::string> playSettings;
    for (const bridge_test::Lv2Port& port : lfo.ports) {
        if (port.kind == Lv2PortKind::control && port.name == "Rate") {
            jalvSettings = {"-c", port.symbol + "=440"};
            playSettings = {"--set", "Rate=440"};
        }
    }
    expectPlays([&](JalvRecording& rig) -> std::string {
        std::string why;
        std::vector<float> recorded;
        jack_nframes_t from = 0;
        if (!rig.start(lfo, jalvSettings, "", &why) ||
            !rig.record(kPeriods, &recorded, &from, &why)) {
            return why;
        }
        // Played from its first cycle: at most as long as jalv has run, and a second more.
        const int seconds = static_cast<int>(std::ceil(rig.seconds())) + 1;
        std::vector<std::string> extra = {"--seconds", std::to_string(seconds)};
        extra.insert(extra.end(), playSettings.begin(), playSettings.end());
        const std::vector<float> render = playRender(lfoLibrary(), extra, &why);
        if (!why.empty()) {
            return why;
        }
        return foundInRender(recorded, render);
    });
}

// The gain installed with CV and with audio ports: what the sender plays into its input comes
// out of it in the same cycle, as play gives it for the same WAV; silence before.
TEST_F(JalvSignalTest, TheGainPlaysTheSendersSamplesAsPlayPlaysTheWav) {
    const std::string wav = testing::TempDir() + uniqueName("jalv_noise") + ".wav";
    const ChildResult made =
        runChild("/usr/bin/sox", {"-R", "-n", "-r", "48000", "-b", "16", "-c", "1", wav, "synth",
                                  "0.5", "whitenoise", "gain", "-1"});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    std::string error;
    const std::vector<float> wanted =
        playRender(gainLibrary(), {"--input", "In=" + wav, "--set", "Gain=150"}, &error);
    ASSERT_EQ(error, "");
    ASSERT_EQ(wanted.size(), 24000U);
    for (const char* outputs : {"cv", "audio"}) {
        SCOPED_TRACE(outputs);
        Lv2Folder folder;
        std::vector<Lv2Plugin> plugins;
        ASSERT_TRUE(folder.install({"--outputs", outputs, gainLibrary()}, &error)) << error;
        ASSERT_TRUE(folder.plugins(&plugins, &error)) << error;
        ASSERT_EQ(plugins.size(), 1U);
        const Lv2Plugin& gain = plugins[0];
        ASSERT_EQ(gain.symbols(Lv2PortKind::signalInput).size(), 1U);
        const std::string percent = gain.controlSymbol("Gain");
        expectPlays([&](JalvRecording& rig) -> std::string {
            std::string why;
            std::vector<float> recorded;
            jack_nframes_t from = 0;
            if (!rig.start(gain, {"-c", percent + "=150"}, wav, &why) ||
                !rig.record(0, &recorded, &from, &why)) {
                return why;
            }
            const jack_nframes_t sent = rig.sentFrom();
            if (sent < from || sent - from + wanted.size() > recorded.size()) {
                return "the samples sent from frame " + std::to_string(sent) +
                       " are not all within the recording's " + std::to_string(recorded.size()) +
                       " from " + std::to_string(from);
            }
            for (size_t n = 0; n < recorded.size(); ++n) {
                const size_t at = n - (sent - from);
                const float expected = n < sent - from || at >= wanted.size() ? 0.0f : wanted[at];
                if (!sameBits(recorded[n], expected)) {
                    return "frame " + std::to_string(from + n) + " (" +
                           std::to_string(static_cast<long>(n) - static_cast<long>(sent - from)) +
                           " from the first sent): jalv " + std::to_string(recorded[n]) +
                           ", play " + std::to_string(expected);
                }
            }
            return "";
        });
    }
    unlink(wav.c_str());
}

}  // namespace
