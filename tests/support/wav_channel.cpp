/*
 * Asks soxi for a WAV file's encoding, width, frame count and channel count, then copies one
 * channel straight from the file's tail without parsing its chunks. Each fact takes its own run of
 * soxi. The caller's vector is touched only once the checks have passed.
 */
#include "tests/support/wav_channel.h"

#include <cstdint>
#include <cstring>

#include "tests/support/child_process.h"

namespace test_support {

namespace {

// One of soxi's facts about `wav` (its first line), or empty.
std::string soxi(const std::string& wav, const char* what) {
    const ChildResult result = runChild("/usr/bin/soxi", {what, wav});
    const std::vector<std::string> all = lines(result.out);
    return result.exitCode == 0 && !all.empty() ? all[0] : "";
}

}  // namespace

bool readWavChannel(const std::string& path, int channel, std::vector<float>* samples,
                    std::string* error) {
    // A failed soxi run leaves these empty, so neither format matches and the file is refused
    // below.
    const std::string encoding = soxi(path, "-e");
    const std::string bits = soxi(path, "-b");
    const bool isFloat = encoding == "Floating Point PCM" && bits == "32";
    const bool isInteger = encoding == "Signed Integer PCM" && bits == "16";
    if (!isFloat && !isInteger) {
        *error = path + ": not a 16-bit integer or 32-bit float WAV (" + encoding + ", " + bits +
                 " bits)";
        return false;
    }
    // The leading 0 turns an empty answer into 0, where std::stoul would throw; parsing stays
    // decimal, so "0480" gives 480.
    const size_t frames = std::stoul("0" + soxi(path, "-s"));
    const size_t channels = std::stoul("0" + soxi(path, "-c"));
    const size_t width = isFloat ? 4 : 2;
    const std::string bytes = readFile(path);
    const size_t data = frames * channels * width;
    // The size test keeps the subtraction below from pointing before the buffer.
    if (channel < 1 || static_cast<size_t>(channel) > channels || bytes.size() < data) {
        *error = path + ": no channel " + std::to_string(channel) + " in " +
                 std::to_string(frames) + " frames of " + std::to_string(channels) + " channels";
        return false;
    }
    // sox writes the data chunk last, and so does modhost play: the samples are the file's
    // last bytes.
    const char* first =
        bytes.data() + bytes.size() - data + static_cast<size_t>(channel - 1) * width;
    samples->assign(frames, 0.0f);
    for (size_t n = 0; n < frames; ++n) {
        // Channels are interleaved: in 16-bit stereo, channel 2 starts 2 bytes into the data and
        // steps 4 bytes per frame.
        const char* sample = first + n * channels * width;
        if (isFloat) {
            std::memcpy(&(*samples)[n], sample, sizeof(float));
        } else {
            int16_t value = 0;
            std::memcpy(&value, sample, sizeof value);
            (*samples)[n] = static_cast<float>(value) / 32768.0f;
        }
    }
    return true;
}

}  // namespace test_support
