// modhost live with signal modules against a real JACK server of the test's own: an LFO without
// MIDI input, a gain whose audio input port the audio sender feeds, and a module with two inputs
// of one name. What live's ports carried, as the recorder kept it, is compared sample for sample
// with what modhost play renders of the same module, settings and input (read back with soxi).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/modhost/live/probe_report.h"
#include "tests/support/child_process.h"
#include "tests/support/eventually.h"
#include "tests/support/jack/audio_sender.h"
#include "tests/support/jack/console_child.h"
#include "tests/support/jack/jack_test_server.h"
#include "tests/support/jack/test_clients.h"
#include "tests/support/library_paths.h"
#include "tests/support/wav_channel.h"

// The test process's own: the JACK client library leaks when a client cannot open yet.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:jack_client_open\nleak:libdb-5.3.so\n";
}

namespace {

using jack_test::AudioSender;
using jack_test::ConsoleChild;
using jack_test::JackTestServer;
using jack_test::Recorder;
using test_support::eventually;
using test_support::sameBits;

constexpr int kPeriod = 64;
const char kRunning[] = "running:";

std::string temp(const std::string& name) {
    return testing::TempDir() + "signal_live_" + std::to_string(getpid()) + "_" + name;
}

// modhost play's render of `arguments` at live's rate and block size, as its WAV holds it.
std::vector<float> playRender(std::vector<std::string> arguments) {
    const std::string wav = temp("render.wav");
    arguments.insert(arguments.begin(), "play");
    arguments.insert(arguments.end(),
                     {"--rate", "48000", "--block", std::to_string(kPeriod), "--wav", wav});
    const test_support::ChildResult result = test_support::runChild(MODHOST_PROGRAM, arguments);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    std::vector<float> samples;
    std::string error;
    EXPECT_TRUE(test_support::readWavChannel(wav, 1, &samples, &error)) << error;
    std::remove(wav.c_str());
    return samples;
}

// A sound with no two samples alike and no period of its own: a rising sweep, 32-bit float,
// not a whole number of periods long.
std::string makeSweep(size_t samples) {
    const std::string wav = temp("sweep.wav");
    const test_support::ChildResult made = test_support::runChild(
        "/usr/bin/sox", {"-n", "-r", "48000", "-e", "floating-point", "-b", "32", "-c", "1", wav,
                         "synth", std::to_string(samples) + "s", "sine", "300:9000", "vol", "0.8"});
    EXPECT_EQ(made.exitCode, 0) << made.err;
    return wav;
}

// The periods modhost live said it ran, from its summary line ("stopped (...): N periods").
uint64_t periodsRun(const std::string& out) {
    const size_t stopped = out.find("stopped (");
    const size_t colon = stopped == std::string::npos ? stopped : out.find("): ", stopped);
    return colon == std::string::npos ? 0 : std::stoull(out.substr(colon + 3));
}

class SignalLiveTest : public testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(server_.start(kPeriod, &error)) << error;
        client_ = "signal_live_" + std::to_string(getpid());
        openRecorder();
    }

    // A recorder of one audio port, running, not yet recording.
    void openRecorder() {
        recorder_ = std::make_unique<Recorder>(20000, kPeriod);
        ASSERT_TRUE(recorder_->open("signal_recorder_" + std::to_string(getpid())));
        recorder_->addAudioPorts(1);
        ASSERT_TRUE(recorder_->activate());
    }

    // modhost live with these arguments under the client name client_, running. Its output
    // goes to the recorder by its first --connect, which the graph so plays no later than any
    // other.
    void startLive(std::vector<std::string> arguments,
                   const std::vector<std::string>& environment = {}) {
        arguments.insert(arguments.begin() + 1, {"--connect", "Out=" + recorder_->audioPort(0)});
        arguments.insert(arguments.begin(), "live");
        arguments.insert(arguments.end(), {"--name", client_});
        ASSERT_TRUE(live_.start(MODHOST_PROGRAM, arguments, environment));
        ASSERT_TRUE(live_.waitForOutput(kRunning)) << live_.out() << live_.err();
    }

    std::string port(const std::string& name) const { return client_ + ":" + name; }

    // Once the graph plays the recorder's connection (a cycle or more after it is made), the
    // recorder keeps every period from there.
    void recordOnceConnected() {
        jack_port_t* in = jack_port_by_name(recorder_->client(), recorder_->audioPort(0).c_str());
        ASSERT_TRUE(eventually([&] { return jack_port_connected(in) == 1; }));
        recorder_->arm();
    }

    // Stops the recording a few periods after `until` holds, and modhost live after it; live's
    // exit code.
    int finishAfter(const std::function<bool()>& until) {
        EXPECT_TRUE(eventually(until));
        const size_t after = recorder_->periodsRecorded() + 5;
        EXPECT_TRUE(eventually([&] { return recorder_->periodsRecorded() >= after; }));
        recorder_->stopRecording();
        recorder_->close();
        live_.closeInput();
        return live_.wait();
    }

    // Every sample the recorder kept, in order; `first` set to where the period at frame time
    // `frameTime` begins (SIZE_MAX when none was recorded).
    std::vector<float> recorded(jack_nframes_t frameTime, size_t* first) const {
        std::vector<float> all;
        *first = SIZE_MAX;
        const std::vector<jack_test::RecordedPeriod> periods = recorder_->periods();
        for (size_t p = 0; p < periods.size(); ++p) {
            if (periods[p].frameTime == frameTime) {
                *first = all.size();
            }
            const std::vector<float> samples = recorder_->samples(p, 0);
            all.insert(all.end(), samples.begin(), samples.end());
        }
        return all;
    }

    // The samples the sender's block gave (`expected`) from `first` on, silence before and
    // after: a port nothing is connected to reads silence.
    static void expectFrom(const std::vector<float>& got, size_t first,
                           const std::vector<float>& expected) {
        ASSERT_NE(first, SIZE_MAX) << "no recorded period is the sender's first";
        ASSERT_GE(got.size(), first + expected.size());
        for (size_t n = 0; n < got.size(); ++n) {
            const bool inBlock = n >= first && n < first + expected.size();
            const float want = inBlock ? expected[n - first] : 0.0f;
            ASSERT_TRUE(sameBits(got[n], want))
                << "recorded sample " << n << " (the sender's first at " << first << ") is "
                << got[n] << ", play gives " << want;
        }
    }

    JackTestServer server_;
    std::string client_;
    ConsoleChild live_;
    // Keeps 20000 periods, 26 s at 64 frames: a run that records from before live starts keeps
    // all of it on a loaded machine.
    std::unique_ptr<Recorder> recorder_;
};

// The LFO has no MIDI input: live plays it, with one port, its output. It runs from live's
// first period on, and the recording begins a whole number of periods later, once the graph
// plays the recorder's connection: recorded sample n is the render's sample K + n, K the clock
// of live's period that the recorder kept first. K is found as the first whole period of the
// render that equals the first recorded one (a 7 Hz sine repeats at no whole period of 64 at
// 48 kHz), and every recorded sample must then equal the render's from there.
TEST_F(SignalLiveTest, AnLfoWithoutMidiInputPlaysAsPlayRendersIt) {
    startLive({LFO_LIBRARY, "--set", "Rate=7"});
    const std::string out = live_.out();
    EXPECT_NE(out.find("  " + port("Out") + " (audio out)\n"), std::string::npos) << out;
    EXPECT_EQ(out.find(" in)"), std::string::npos) << out;
    recordOnceConnected();
    ASSERT_EQ(finishAfter([&] { return recorder_->periodsRecorded() >= 300; }), 0) << live_.err();
    const uint64_t periods = periodsRun(live_.out());
    ASSERT_GT(periods, 300u) << live_.out();

    size_t unused = 0;
    const std::vector<float> got = recorded(0, &unused);
    ASSERT_GE(got.size(), 300u * kPeriod);
    // As long as live ran, and a period more.
    const double seconds = static_cast<double>((periods + 1) * kPeriod) / 48000.0;
    char length[32];
    std::snprintf(length, sizeof length, "%.6f", seconds);
    const std::vector<float> render =
        playRender({LFO_LIBRARY, "--seconds", length, "--set", "Rate=7"});
    ASSERT_GE(render.size(), periods * kPeriod);
    size_t start = SIZE_MAX;
    for (size_t k = 0; k + got.size() <= render.size() && start == SIZE_MAX; k += kPeriod) {
        bool same = true;
        for (size_t n = 0; n < kPeriod && same; ++n) {
            same = sameBits(got[n], render[k + n]);
        }
        start = same ? k : SIZE_MAX;
    }
    ASSERT_NE(start, SIZE_MAX) << "the first recorded period is no whole period of play's render";
    for (size_t n = 0; n < got.size(); ++n) {
        ASSERT_TRUE(sameBits(got[n], render[start + n]))
            << "recorded sample " << n << " (clock " << start + n << ") is " << got[n]
            << ", play gives " << render[start + n];
    }
}

// The gain's audio input port, fed by the audio sender once the test connects it, carries the
// sender's samples into the module period by period: from the sender's first period on, the
// output equals play --input of the same WAV with the same settings, silence before and after.
// So does a chain of two gains, whose second input the first one's output feeds (no port of
// its own). Run again under the real-time probe: the copy into the input neither allocates,
// nor locks, nor calls the system.
TEST_F(SignalLiveTest, AGainFedThroughItsInputPortGivesWhatPlayInputGives) {
    struct Case {
        const char* what;
        std::vector<std::string> settings;  // the first module's
        std::vector<std::string> chain;     // the modules after it
        bool probed;
    };
    std::vector<Case> cases = {{"one gain", {"--set", "Gain=37"}, {}, false},
                               {"two gains in a chain",
                                {"--set", "Gain=50"},
                                {"--then", GAIN_LIBRARY, "--set", "Gain=37"},
                                false}};
#ifdef REALTIME_PROBE
    cases.push_back({"under the real-time probe", {"--set", "Gain=37"}, {}, true});
#endif
    const std::string wav = makeSweep(9617);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> live = {GAIN_LIBRARY};
        live.insert(live.end(), c.settings.begin(), c.settings.end());
        live.insert(live.end(), c.chain.begin(), c.chain.end());
        std::vector<std::string> play = {GAIN_LIBRARY, "--input", "In=" + wav};
        play.insert(play.end(), c.settings.begin(), c.settings.end());
        play.insert(play.end(), c.chain.begin(), c.chain.end());
        const std::vector<float> render = playRender(play);
        ASSERT_EQ(render.size(), 9617u);
        const std::string report = temp("probe");
        std::vector<std::string> environment;
#ifdef REALTIME_PROBE
        if (c.probed) {
            environment = probe_report::probeEnvironment(REALTIME_PROBE, report);
        }
#endif
        AudioSender sender;
        ASSERT_TRUE(sender.open("signal_sender_" + std::to_string(getpid())));
        sender.addPort();
        std::string error;
        ASSERT_TRUE(sender.loadWav(wav, 1, &error)) << error;
        ASSERT_TRUE(sender.activate());
        startLive(live, environment);
        const std::string out = live_.out();
        EXPECT_NE(out.find("frames\n  " + port("In") + " (audio in)\n  " + port("Out") +
                           " (audio out)\nrunning:"),
                  std::string::npos)
            << out;
        recordOnceConnected();
        ASSERT_TRUE(eventually([&] { return recorder_->periodsRecorded() >= 3; }));
        ASSERT_TRUE(sender.connect(sender.port(), port("In")));
        ASSERT_EQ(finishAfter([&] { return sender.done(); }), 0) << live_.err();
        sender.close();
        size_t first = 0;
        const std::vector<float> got = recorded(sender.startedAt(), &first);
        EXPECT_GE(first, 3u * kPeriod);
        expectFrom(got, first, render);
#ifdef REALTIME_PROBE
        if (c.probed) {
            probe_report::expectQuietPeriods(report, 9617 / kPeriod);
        }
#endif
        // The next case's clients, afresh.
        openRecorder();
    }
    std::remove(wav.c_str());
}

// Two sample inputs of one name become the ports "In 1" and "In 2", in pin order, each feeding
// its own input: the sender, connected by --connect to the second only, comes out negated.
TEST_F(SignalLiveTest, RepeatedInputPinsAreNumberedPortsThatConnectTakes) {
    const std::string wav = makeSweep(3000);
    AudioSender sender;
    ASSERT_TRUE(sender.open("signal_sender_" + std::to_string(getpid())));
    sender.addPort();
    std::string error;
    ASSERT_TRUE(sender.loadWav(wav, 1, &error)) << error;
    std::remove(wav.c_str());
    ASSERT_TRUE(sender.activate());
    // The recorder's connection is in the graph no later than the sender's.
    recorder_->arm();
    startLive({DIFFERENCE_LIBRARY, "--connect", "In 2=" + sender.port()});
    const std::string out = live_.out();
    EXPECT_NE(out.find("  " + port("In 1") + " (audio in)\n  " + port("In 2") + " (audio in)\n"),
              std::string::npos)
        << out;
    ASSERT_EQ(finishAfter([&] { return sender.done(); }), 0) << live_.err();
    sender.close();
    std::vector<float> negated = sender.samples();
    for (float& sample : negated) {
        sample = 0.0f - sample;
    }
    size_t first = 0;
    const std::vector<float> got = recorded(sender.startedAt(), &first);
    EXPECT_GT(first, 0u);
    expectFrom(got, first, negated);
}

}  // namespace
