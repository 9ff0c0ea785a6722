// The audio sender against a real JACK server of the test's own, recorded by the recorder: the
// block arrives whole and in order from the period the sender says it started in, with silence
// before and after, both from an array and from a WAV file sox wrote.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/eventually.h"
#include "tests/support/jack/audio_sender.h"
#include "tests/support/jack/jack_test_server.h"
#include "tests/support/jack/test_clients.h"

extern "C" const char* __lsan_default_suppressions() {
    return "leak:jack_client_open\nleak:libdb-5.3.so\n";
}

namespace {

using jack_test::AudioSender;
using jack_test::JackTestServer;
using jack_test::Recorder;
using test_support::eventually;
using test_support::sameBits;

// Plays `sender`'s block into the recorder and returns every sample the recorder kept, with
// `first` set to the index of the sample recorded in the sender's first period.
std::vector<float> sendAndRecord(AudioSender& sender, size_t* first) {
    Recorder recorder;
    const std::string suffix = std::to_string(getpid());
    EXPECT_TRUE(sender.open("audio_sender_" + suffix));
    EXPECT_TRUE(recorder.open("audio_recorder_" + suffix));
    sender.addPort();
    recorder.addAudioPorts(1);
    EXPECT_TRUE(sender.activate());
    EXPECT_TRUE(recorder.activate());
    recorder.arm();
    EXPECT_TRUE(eventually([&] { return recorder.periodsRecorded() >= 3; }));
    EXPECT_FALSE(sender.started());
    EXPECT_TRUE(sender.connect(sender.port(), recorder.audioPort(0)));
    EXPECT_TRUE(eventually([&] { return sender.done(); }));
    const size_t after = recorder.periodsRecorded() + 3;
    EXPECT_TRUE(eventually([&] { return recorder.periodsRecorded() >= after; }));
    recorder.stopRecording();
    recorder.close();
    sender.close();
    std::vector<float> all;
    *first = SIZE_MAX;
    const std::vector<jack_test::RecordedPeriod> periods = recorder.periods();
    for (size_t p = 0; p < periods.size(); ++p) {
        if (periods[p].frameTime == sender.startedAt()) {
            *first = all.size();
        }
        const std::vector<float> samples = recorder.samples(p, 0);
        all.insert(all.end(), samples.begin(), samples.end());
    }
    return all;
}

void expectBlockAt(const std::vector<float>& recorded, size_t first,
                   const std::vector<float>& block) {
    ASSERT_NE(first, SIZE_MAX) << "no recorded period has the sender's first";
    ASSERT_GE(recorded.size(), first + block.size());
    for (size_t n = 0; n < recorded.size(); ++n) {
        const bool inBlock = n >= first && n < first + block.size();
        const float expected = inBlock ? block[n - first] : 0.0f;
        ASSERT_TRUE(sameBits(recorded[n], expected))
            << "sample " << n << " (block from " << first << ") is " << recorded[n] << ", not "
            << expected;
    }
}

class AudioSenderTest : public testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(server_.start(64, &error)) << error;
    }
    JackTestServer server_;
};

// Not a whole number of periods, and no sample zero, so that a lost or moved one shows.
TEST_F(AudioSenderTest, PlaysAnArrayFromThePeriodItStartedIn) {
    std::vector<float> block(64 * 3 + 17);
    for (size_t n = 0; n < block.size(); ++n) {
        block[n] = static_cast<float>(n + 1) / 1024.0f;
    }
    AudioSender sender;
    sender.setSamples(block);
    size_t first = 0;
    const std::vector<float> recorded = sendAndRecord(sender, &first);
    expectBlockAt(recorded, first, block);
}

TEST_F(AudioSenderTest, PlaysAChannelOfAWavFile) {
    struct Case {
        const char* encoding;
        const char* bits;
    };
    const Case cases[] = {{"signed-integer", "16"}, {"floating-point", "32"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.encoding);
        const std::string wav =
            testing::TempDir() + "audio_sender_" + std::to_string(getpid()) + "_" + c.bits + ".wav";
        // Two channels: the first a sine, the second a square, 300 samples at 48 kHz.
        const test_support::ChildResult made = test_support::runChild(
            "/usr/bin/sox", {"-n", "-r", "48000", "-e", c.encoding, "-b", c.bits, "-c", "2", wav,
                             "synth", "300s", "sine", "1000", "square", "300"});
        ASSERT_EQ(made.exitCode, 0) << made.err;
        AudioSender sender;
        std::string error;
        ASSERT_TRUE(sender.loadWav(wav, 2, &error)) << error;
        ASSERT_EQ(sender.samples().size(), 300u);
        // The square's samples are full scale, of either sign.
        EXPECT_GT(sender.samples()[10], 0.9f);
        EXPECT_LT(sender.samples()[100], -0.9f);
        const std::vector<float> block = sender.samples();
        size_t first = 0;
        const std::vector<float> recorded = sendAndRecord(sender, &first);
        expectBlockAt(recorded, first, block);
        AudioSender missing;
        EXPECT_FALSE(missing.loadWav(wav, 3, &error));
        std::remove(wav.c_str());
    }
}

}  // namespace
