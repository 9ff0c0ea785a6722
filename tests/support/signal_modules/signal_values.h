// What the signal modules must give, worked out in the test with the very operations each module
// is documented to make, for sample-for-sample comparisons.
#ifndef TESTS_SUPPORT_SIGNAL_MODULES_SIGNAL_VALUES_H
#define TESTS_SUPPORT_SIGNAL_MODULES_SIGNAL_VALUES_H

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace signal_values {

// The LFO's first `samples` samples from open at `rate` hertz and `sampleRate`.
inline std::vector<float> sineLfo(int32_t rate, float sampleRate, size_t samples) {
    std::vector<float> out(samples);
    const double step = static_cast<double>(rate) / static_cast<double>(sampleRate);
    double phase = 0.0;
    for (size_t n = 0; n < samples; ++n) {
        out[n] = static_cast<float>(std::sin(6.283185307179586 * phase));
        phase += step;
        if (phase >= 1.0) {
            phase -= 1.0;
        }
    }
    return out;
}

// The gain's output for `in` at "Gain" `percent`.
inline std::vector<float> gain(const std::vector<float>& in, int32_t percent) {
    const float factor = static_cast<float>(percent) / 100.0f;
    std::vector<float> out(in.size());
    for (size_t n = 0; n < in.size(); ++n) {
        out[n] = in[n] * factor;
    }
    return out;
}

}  // namespace signal_values

#endif
