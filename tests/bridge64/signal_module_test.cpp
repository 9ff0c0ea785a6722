// Modules without MIDI input through the real helper, against `modhost play` of the same module:
// a gain whose sample input the host's buffer feeds (as `play --input` feeds a WAV) and an LFO
// that makes its signal from nothing. sox makes the input WAV and reads it, soxi reads play's, so
// that the comparison is with what play wrote, read by tools of nobody here.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/bridge64/bridge_probe.h"

extern char** environ;

namespace probe {
namespace {

using bridge::PortKind;

constexpr uint32_t kLength = 20000;  // past two pieces of 8192

// Runs `arguments` (a path first); "" when it exits with 0, its standard output in `out`.
std::string runProgram(const std::vector<std::string>& arguments, std::string* out = nullptr) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) {
        return "no pipe";
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    pid_t pid = 0;
    const int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t got; failed == 0 && (got = read(pipeEnds[0], buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<size_t>(got));
    }
    close(pipeEnds[0]);
    if (failed != 0) {
        return arguments[0] + ": cannot be started";
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return arguments[0] + " " + arguments[1] + " failed (status " + std::to_string(status) +
               ")";
    }
    if (out != nullptr) {
        *out = text;
    }
    return "";
}

// A folder of the test's own for the WAVs, removed at the end.
class Scratch {
  public:
    Scratch() {
        char name[] = "/tmp/bridge64-signal-XXXXXX";
        path_ = mkdtemp(name);
    }
    ~Scratch() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

std::vector<float> floatsOf(const std::string& bytes) {
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    return samples;
}

// kLength frames of sox's repeatable white noise at the probe's rate, 16-bit (values a float
// holds exactly), and the samples as sox reads them.
std::vector<float> noiseWav(const std::string& wav, std::string* error) {
    *error = runProgram({SOX_PROGRAM, "-R", "-n", "-r", "1000", "-b", "16", "-c", "1", wav, "synth",
                         std::to_string(kLength / 1000), "whitenoise", "gain", "-1"});
    std::string raw;
    if (error->empty()) {
        *error = runProgram({SOX_PROGRAM, "-D", wav, "-t", "f32", "-"}, &raw);
    }
    return floatsOf(raw);
}

// The first channel of a 32-bit float WAV play wrote, every bit as written: soxi for its shape,
// the samples the file's last bytes (sox itself would round small floats).
std::vector<float> playedWav(const std::string& wav, std::string* error) {
    std::string encoding;
    std::string frames;
    std::string channels;
    *error = runProgram({SOXI_PROGRAM, "-e", wav}, &encoding);
    if (error->empty()) {
        *error = runProgram({SOXI_PROGRAM, "-s", wav}, &frames);
    }
    if (error->empty()) {
        *error = runProgram({SOXI_PROGRAM, "-c", wav}, &channels);
    }
    if (!error->empty()) {
        return {};
    }
    if (encoding != "Floating Point PCM\n") {
        *error = wav + ": " + encoding;
        return {};
    }
    std::ifstream in(wav, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t count = std::stoul(frames);
    const size_t width = std::stoul(channels);
    if (bytes.size() < count * width * sizeof(float)) {
        *error = wav + ": shorter than its " + std::to_string(count) + " frames";
        return {};
    }
    const std::vector<float> all = floatsOf(bytes.substr(bytes.size() - count * width * 4));
    std::vector<float> first;
    for (size_t n = 0; n < count; ++n) {
        first.push_back(all[n * width]);
    }
    return first;
}

// `play` of `library` at the probe's rate, with `extra`: its WAV's first channel.
std::vector<float> playRender(const Scratch& scratch, const std::string& library,
                              const std::vector<std::string>& extra, std::string* error) {
    std::vector<std::string> command = {
        MODHOST_PROGRAM, "play", library, "--rate", "1000", "--wav", scratch.file("play.wav")};
    command.insert(command.end(), extra.begin(), extra.end());
    std::string table;
    *error = runProgram(command, &table);
    return error->empty() ? playedWav(scratch.file("play.wav"), error) : std::vector<float>{};
}

// The host's run lengths over kLength frames: a period's, odd ones, and all in one run.
struct Runs {
    const char* name;
    std::vector<uint32_t> lengths;  // repeated until kLength
};

const Runs kRuns[] = {
    {"256-frame periods", {256}},
    {"odd lengths", {1, 100, 8191, 3, 777}},
    {"one run in pieces", {kLength}},
};

// The first frame at which `got` differs from `wanted` in any bit, described, or "".
std::string firstDifference(const std::vector<float>& got, const std::vector<float>& wanted) {
    if (got.size() != wanted.size()) {
        return std::to_string(got.size()) + " frames, play wrote " + std::to_string(wanted.size());
    }
    for (size_t n = 0; n < got.size(); ++n) {
        if (std::memcmp(&got[n], &wanted[n], sizeof(float)) != 0) {
            return "frame " + std::to_string(n) + ": " + std::to_string(got[n]) + ", play " +
                   std::to_string(wanted[n]);
        }
    }
    return "";
}

// The output over kLength frames in runs of `runs`, each run's input taken from `input` (none:
// the port left as it is).
std::vector<float> played(ProbeInstance& instance, const Runs& runs,
                          const std::vector<float>* input) {
    std::vector<float> out;
    for (size_t k = 0, done = 0; done < kLength; ++k) {
        const uint32_t wanted = runs.lengths[k % runs.lengths.size()];
        const auto frames = static_cast<uint32_t>(std::min<size_t>(wanted, kLength - done));
        if (input != nullptr) {
            std::copy(input->begin() + static_cast<std::ptrdiff_t>(done),
                      input->begin() + static_cast<std::ptrdiff_t>(done + frames),
                      instance.signalIn(0));
        }
        instance.run(frames);
        out.insert(out.end(), instance.signalOut(0), instance.signalOut(0) + frames);
        done += frames;
    }
    return out;
}

class SignalModuleTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string missing = helperMissing(Helper::real);
        for (const char* path : {GAIN_LIBRARY, LFO_LIBRARY, MODHOST_PROGRAM}) {
            if (missing.empty() && !std::filesystem::exists(path)) {
                missing = std::string(path) + " is not built (scripts/build.sh)";
            }
        }
        if (!missing.empty()) {
            GTEST_SKIP() << missing;
        }
        probe_ = std::make_unique<BridgeProbe>(Helper::real);
    }

    // The module file install writes for the gain (Gain, In, Out) or the LFO (Rate, Out).
    bridge::ModuleFile add(const std::string& stem, const char* library, bool input) {
        bridge::ModuleFile module;
        module.uri = "urn:probe:" + stem;
        module.library = library;
        module.ports = {{PortKind::control, 0}};
        if (input) {
            module.ports.push_back({PortKind::signalInput, 0});
        }
        module.ports.push_back({PortKind::signalOutput, 0});
        return probe_->bundle().add(stem, module);
    }

    std::unique_ptr<BridgeProbe> probe_;
    Scratch scratch_;
};

TEST_F(SignalModuleTest, TheGainPlaysTheHostsInputAsPlayPlaysTheSameWav) {
    std::string error;
    const std::string wav = scratch_.file("noise.wav");
    const std::vector<float> input = noiseWav(wav, &error);
    ASSERT_EQ(error, "");
    ASSERT_EQ(input.size(), kLength);
    const std::vector<float> wanted =
        playRender(scratch_, GAIN_LIBRARY, {"--input", "In=" + wav, "--set", "Gain=150"}, &error);
    ASSERT_EQ(error, "");
    ASSERT_EQ(wanted.size(), kLength);
    ASSERT_NE(wanted[1], input[1]) << "a gain of 150 % changes the samples";
    ASSERT_NE(input[1], input[2]) << "noise";
    const bridge::ModuleFile module = add("gain", GAIN_LIBRARY, true);
    for (const Runs& runs : kRuns) {
        SCOPED_TRACE(runs.name);
        Hosted hosted = probe_->host(module);
        ASSERT_NE(hosted->instance(), nullptr) << testing::PrintToString(probe_->log().lines());
        hosted->setControl(0, 150.0f);
        // A run of one frame has a deadline of about 10 us, which a loaded machine's helper
        // misses (the outputs then held, rightly); these runs are about the samples.
        hosted->setFreeWheeling(true);
        EXPECT_EQ(firstDifference(played(*hosted, runs, &input), wanted), "");
    }
}

// LV2 hosts connect every port, but one that does not must not crash the helper: the module
// reads silence there, and a port connected again is read again.
TEST_F(SignalModuleTest, AnUnconnectedInputIsSilence) {
    Hosted hosted = probe_->host(add("gain", GAIN_LIBRARY, true));
    ASSERT_NE(hosted->instance(), nullptr);
    hosted->setControl(0, 100.0f);
    hosted->setFreeWheeling(true);  // about the samples, not the deadline, as above
    std::fill(hosted->signalIn(0), hosted->signalIn(0) + 256, 0.25f);
    hosted->run(256);
    EXPECT_EQ(framesOtherThan(*hosted, 0, 0, 256, 0.25f), "");
    hosted->disconnect(1);
    hosted->run(256);
    EXPECT_EQ(framesOtherThan(*hosted, 0, 0, 256, 0.0f), "");
}

TEST_F(SignalModuleTest, TheLfoPlaysAsPlayRendersItWithoutAMidiFile) {
    std::string error;
    const std::vector<float> wanted =
        playRender(scratch_, LFO_LIBRARY,
                   {"--seconds", std::to_string(kLength / 1000), "--set", "Rate=7"}, &error);
    ASSERT_EQ(error, "");
    ASSERT_EQ(wanted.size(), kLength);
    const bridge::ModuleFile module = add("lfo", LFO_LIBRARY, false);
    for (const Runs& runs : kRuns) {
        SCOPED_TRACE(runs.name);
        Hosted hosted = probe_->host(module);
        ASSERT_NE(hosted->instance(), nullptr) << testing::PrintToString(probe_->log().lines());
        hosted->setControl(0, 7.0f);
        // A run of one frame has a deadline of about 10 us, which a loaded machine's helper
        // misses (the outputs then held, rightly); these runs are about the samples.
        hosted->setFreeWheeling(true);
        EXPECT_EQ(firstDifference(played(*hosted, runs, nullptr), wanted), "");
    }
}

}  // namespace
}  // namespace probe
