// One channel of a WAV file as floats, as soxi describes the file: 16-bit integer samples as
// x / 32768, 32-bit float ones every bit as written (sox's own conversion goes through 32-bit
// integers, which rounds floats below 2^-8 and clips those past full scale).
#ifndef TESTS_SUPPORT_WAV_CHANNEL_H
#define TESTS_SUPPORT_WAV_CHANNEL_H

#include <string>
#include <vector>

namespace test_support {

// Channel `channel` (from 1) of `path` into `samples`. False with `error` for a file soxi does
// not read, of another encoding, or without that channel.
bool readWavChannel(const std::string& path, int channel, std::vector<float>* samples,
                    std::string* error);

}  // namespace test_support

#endif
