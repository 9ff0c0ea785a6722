// modhost live with signal modules against a real JACK server of the test's own: an LFO without
// MIDI input, a gain whose audio input port the audio sender feeds, and a module with two inputs
// of one name. What live's ports carried, as the recorder kept it, is compared sample for sample
// with what modhost play renders of the same module, settings and input (read back with soxi).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/modhost/live/probe_report.h"
#include "tests/support/child_process.h"
#include "tests/support/eventually.h"
#include "tests/support/jack/jack_test_server.h"
#include "tests/support/jack/live_recording.h"
#include "tests/support/wav_channel.h"

// The test process's own: the JACK client library leaks when a client cannot open yet.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:jack_client_open\nleak:libdb-5.3.so\n";
}

namespace {

using jack_test::JackTestServer;
using jack_test::LiveRecording;
using test_support::sameBits;

constexpr int kPeriod = 64;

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

// A sound that never repeats itself: a rising sweep, 32-bit float,
// not a whole number of periods long.
std::string makeSweep(size_t samples) {
    const std::string wav = temp("sweep.wav");
    const test_support::ChildResult made = test_support::runChild(
        "/usr/bin/sox", {"-n", "-r", "48000", "-e", "floating-point", "-b", "32", "-c", "1", wav,
                         "synth", std::to_string(samples) + "s", "sine", "300:9000", "vol", "0.8"});
    EXPECT_EQ(made.exitCode, 0) << made.err;
    return wav;
}

// The samples the sender's block gave (`expected`) from `first` on, silence before and after:
// a port nothing is connected to reads silence.
void expectFrom(const std::vector<float>& got, size_t first, const std::vector<float>& expected) {
    ASSERT_NE(first, SIZE_MAX) << "no recorded period is the sender's first";
    ASSERT_GE(got.size(), first + expected.size());
    for (size_t n = 0; n < got.size(); ++n) {
        const bool inBlock = n >= first && n < first + expected.size();
        const float want = inBlock ? expected[n - first] : 0.0f;
        ASSERT_TRUE(sameBits(got[n], want))
            << "recorded sample " << n << " (the sender's first at " << first << ") is " << got[n]
            << ", play gives " << want;
    }
}

// The port lines live prints on start, for these ports in this order and no others.
std::string portLines(const std::string& client,
                      const std::vector<std::pair<std::string, std::string>>& ports) {
    std::string text = "frames\n";
    for (const auto& [name, kind] : ports) {
        text += "  " + client + ":" + name + " (" + kind + ")\n";
    }
    return text + "running:";
}

// `setup` started and recorded to its end; a run with an xrun in live's summary (a client past
// its time on a loaded machine: the sender's samples and live's then part) is run again, three
// runs at most. Null with `error` when a run did not start or a wait ran out.
std::unique_ptr<LiveRecording> recordWithoutXruns(const LiveRecording::Setup& setup,
                                                  std::string* error) {
    std::unique_ptr<LiveRecording> run;
    for (int attempt = 0; attempt < 3; ++attempt) {
        run = std::make_unique<LiveRecording>();
        if (!run->start(setup, error) || !run->record(error)) {
            return nullptr;
        }
        if (run->liveXruns() == 0) {
            break;
        }
    }
    return run;
}

class SignalLiveTest : public testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(server_.start(kPeriod, &error)) << error;
    }

    LiveRecording::Setup setup(const std::vector<std::string>& arguments) const {
        LiveRecording::Setup one;
        one.modhost = MODHOST_PROGRAM;
        one.arguments = arguments;
        one.client = client_;
        return one;
    }

    JackTestServer server_;
    const std::string client_ = "signal_live_" + std::to_string(getpid());
};

// The LFO has no MIDI input: live plays it, with one port, its output. It runs from live's
// first period on, and the recording begins a whole number of periods later, once the graph
// plays the recorder's connection: recorded sample n is the render's sample K + n, K the clock
// of live's period that the recorder kept first. K is found as the first whole period of the
// render that equals the first recorded one, and every recorded sample must then equal the
// render's from there. (A 7 Hz sine at 48 kHz comes back to the same phase at a whole period
// only once a second, 750 periods, which is later than live's start-up takes to bring the
// recording in.)
TEST_F(SignalLiveTest, AnLfoWithoutMidiInputPlaysAsPlayRendersIt) {
    std::string error;
    const std::unique_ptr<LiveRecording> recorded =
        recordWithoutXruns(setup({LFO_LIBRARY, "--set", "Rate=7"}), &error);
    ASSERT_NE(recorded, nullptr) << error;
    const LiveRecording& run = *recorded;
    EXPECT_NE(run.liveOut().find(portLines(client_, {{"Out", "audio out"}})), std::string::npos)
        << run.liveOut();
    ASSERT_EQ(run.exitCode(), 0) << run.liveErr();
    const std::vector<float>& got = run.samples();
    ASSERT_GE(got.size(), 300u * kPeriod);
    ASSERT_GT(run.livePeriods() * kPeriod, got.size()) << run.liveOut();
    // As long as live ran, and a period more.
    const double seconds = static_cast<double>((run.livePeriods() + 1) * kPeriod) / 48000.0;
    char length[32];
    std::snprintf(length, sizeof length, "%.6f", seconds);
    const std::vector<float> render =
        playRender({LFO_LIBRARY, "--seconds", length, "--set", "Rate=7"});
    ASSERT_GE(render.size(), run.livePeriods() * kPeriod);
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

// The gain's audio input port, fed by the audio sender once the recording has begun, carries
// the sender's samples into the module period by period: from the sender's first period on,
// the output equals play --input of the same WAV with the same settings, silence before and
// after. So does a chain of two gains, whose second input the first one's output feeds (no
// port of its own). Run again under the real-time probe: the copy into the input neither
// allocates, nor locks, nor calls the system.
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
    std::vector<float> sweep;
    std::string error;
    ASSERT_TRUE(test_support::readWavChannel(wav, 1, &sweep, &error)) << error;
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
        LiveRecording::Setup one = setup(live);
        one.send = sweep;
        const std::string report = temp("probe");
#ifdef REALTIME_PROBE
        if (c.probed) {
            one.environment = probe_report::probeEnvironment(REALTIME_PROBE, report);
        }
#endif
        const std::unique_ptr<LiveRecording> recorded = recordWithoutXruns(one, &error);
        ASSERT_NE(recorded, nullptr) << error;
        const LiveRecording& run = *recorded;
        EXPECT_NE(
            run.liveOut().find(portLines(client_, {{"In", "audio in"}, {"Out", "audio out"}})),
            std::string::npos)
            << run.liveOut();
        ASSERT_EQ(run.exitCode(), 0) << run.liveErr();
        EXPECT_GE(run.senderFirst(), 3u * kPeriod);
        expectFrom(run.samples(), run.senderFirst(), render);
#ifdef REALTIME_PROBE
        if (c.probed) {
            probe_report::expectQuietPeriods(report, 9617 / kPeriod);
        }
#endif
    }
    std::remove(wav.c_str());
}

// Two sample inputs of one name become the ports "In 1" and "In 2", in pin order, each feeding
// its own input: the sender, connected by live's --connect to the second only, comes out
// negated.
TEST_F(SignalLiveTest, RepeatedInputPinsAreNumberedPortsThatConnectTakes) {
    const std::string wav = makeSweep(3000);
    LiveRecording::Setup one = setup({DIFFERENCE_LIBRARY});
    std::string error;
    ASSERT_TRUE(test_support::readWavChannel(wav, 1, &one.send, &error)) << error;
    std::remove(wav.c_str());
    one.input = "In 2";
    one.connectedByLive = true;
    const std::unique_ptr<LiveRecording> recorded = recordWithoutXruns(one, &error);
    ASSERT_NE(recorded, nullptr) << error;
    const LiveRecording& run = *recorded;
    EXPECT_NE(run.liveOut().find(portLines(
                  client_, {{"In 1", "audio in"}, {"In 2", "audio in"}, {"Out", "audio out"}})),
              std::string::npos)
        << run.liveOut();
    ASSERT_EQ(run.exitCode(), 0) << run.liveErr();
    std::vector<float> negated = one.send;
    for (float& sample : negated) {
        sample = 0.0f - sample;
    }
    EXPECT_GT(run.senderFirst(), 0u);
    expectFrom(run.samples(), run.senderFirst(), negated);
}

}  // namespace
