/*
 * Decodes one channel of a WAV file into floats and plays the loaded block once through a JACK
 * port. soxi supplies the encoding and the counts, while the samples come straight from the file's
 * tail. The block has to be in place before the client is activated, because period() reads
 * samples_ without a lock; the atomics then carry the progress to the test.
 */
#include "tests/support/jack/audio_sender.h"

#include <cstdint>
#include <cstring>

#include "tests/support/child_process.h"

namespace jack_test {

namespace {

// One of soxi's facts about `wav` (its first line), or empty.
std::string soxi(const std::string& wav, const char* what) {
    const test_support::ChildResult result = test_support::runChild("/usr/bin/soxi", {what, wav});
    const std::vector<std::string> lines = test_support::lines(result.out);
    return result.exitCode == 0 && !lines.empty() ? lines[0] : "";
}

}  // namespace

void AudioSender::addPort() {
    port_ = TestClient::addPort("out", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput);
}

bool AudioSender::loadWav(const std::string& path, int channel, std::string* error) {
    const std::string encoding = soxi(path, "-e");
    const std::string bits = soxi(path, "-b");
    const bool isFloat = encoding == "Floating Point PCM" && bits == "32";
    const bool isInteger = encoding == "Signed Integer PCM" && bits == "16";
    if (!isFloat && !isInteger) {
        *error = path + ": not a 16-bit integer or 32-bit float WAV (" + encoding + ", " + bits +
                 " bits)";
        return false;
    }
    // The leading "0" lets an empty answer parse as 0 instead of throwing, and changes no number:
    // "0300" is still 300.
    const size_t frames = std::stoul("0" + soxi(path, "-s"));
    const size_t channels = std::stoul("0" + soxi(path, "-c"));
    const size_t width = isFloat ? 4 : 2;
    const std::string bytes = test_support::readFile(path);
    const size_t data = frames * channels * width;
    if (channel < 1 || static_cast<size_t>(channel) > channels || bytes.size() < data) {
        *error = path + ": no channel " + std::to_string(channel) + " in " +
                 std::to_string(frames) + " frames of " + std::to_string(channels) + " channels";
        return false;
    }
    // sox writes the data chunk last: the samples are the file's last bytes.
    const char* first =
        bytes.data() + bytes.size() - data + static_cast<size_t>(channel - 1) * width;
    samples_.assign(frames, 0.0f);
    for (size_t n = 0; n < frames; ++n) {
        // Channels are interleaved: with two 16-bit channels the stride is 4 bytes, and channel 2
        // begins 2 bytes in.
        const char* sample = first + n * channels * width;
        if (isFloat) {
            std::memcpy(&samples_[n], sample, sizeof(float));
        } else {
            int16_t value = 0;
            std::memcpy(&value, sample, sizeof value);
            samples_[n] = static_cast<float>(value) / 32768.0f;
        }
    }
    return true;
}

void AudioSender::period(jack_nframes_t frames) {
    auto* out = static_cast<float*>(jack_port_get_buffer(port_, frames));
    // Silence first, so that both the early return and the rest of a partly filled period play
    // zeros.
    std::memset(out, 0, frames * sizeof(float));
    if (!started_.load()) {
        // The graph of this cycle is the one jack_port_connected reads: a connection counted
        // here carries this period's samples.
        if (jack_port_connected(port_) == 0) {
            return;
        }
        // Stored before started_, so that whoever sees started() true also reads the right time.
        startedAt_.store(jack_last_frame_time(client()));
        started_.store(true);
    }
    const size_t sent = sent_.load();
    // A block of 209 samples at 64 frames goes out as 64, 64, 64 and 17, then 0 for good.
    const size_t count = std::min<size_t>(frames, samples_.size() - sent);
    std::memcpy(out, samples_.data() + sent, count * sizeof(float));
    sent_.store(sent + count);
}

}  // namespace jack_test
