/*
 * Computes test signals sample by sample from the absolute position and pin alone, keeping no
 * state between calls. renderSignal walks a range and sampleAt picks the value, drawing on noiseAt
 * for the noisy signals. A stream cut into blocks of differing sizes therefore joins up without a
 * jump.
 */
#include "tools/modhost/check/input_signals.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace modhost::check {

namespace {

constexpr int32_t kSinePeriod = 100;  // 441 Hz at 44100 Hz
constexpr int32_t kNonFiniteEvery = 64;
constexpr double kTwoPi = 6.283185307179586;

// Uniform in [-1, 1) in steps of 2^-31: never subnormal, never past full scale.
float noiseAt(uint64_t sample, int32_t pin) {
    // Unsigned arithmetic wraps by definition, so large positions are fine. Sample 0 of pin 0
    // gives z = 0, which the mixing below leaves at 0, so that sample is 0.0.
    uint64_t z =
        sample * 0x9E3779B97F4A7C15ull + static_cast<uint64_t>(pin) * 0xD1B54A32D192ED03ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    return static_cast<float>(static_cast<int32_t>(static_cast<uint32_t>(z))) * 0x1p-31f;
}

float sampleAt(InputSignal signal, uint64_t sample, int32_t pin) {
    constexpr float kInfinity = std::numeric_limits<float>::infinity();
    // Counted from the stream's start, not the block's: samples 17, 81, 145. A block of 32
    // starting at 32 holds none.
    const bool marked = sample % kNonFiniteEvery == 17;
    switch (signal) {
        case InputSignal::silence:
            return 0.0f;
        case InputSignal::dc:
            return 0.5f;
        case InputSignal::fullScale:
            return sample % 2 == 0 ? 1.0f : -1.0f;
        case InputSignal::sine:
            // Reducing the position first keeps the angle below one turn, so precision does not
            // fade late in a stream. Sample 25 gives sin(pi/2), hence 0.8.
            return static_cast<float>(
                0.8 * std::sin(kTwoPi * static_cast<double>(sample % kSinePeriod) / kSinePeriod));
        case InputSignal::noise:
            return noiseAt(sample, pin);
        case InputSignal::nanInNoise:
            return marked ? std::numeric_limits<float>::quiet_NaN() : noiseAt(sample, pin);
        case InputSignal::positiveInfinity:
            return kInfinity;
        case InputSignal::negativeInfinityInNoise:
            return marked ? -kInfinity : noiseAt(sample, pin);
    }
    return 0.0f;
}

}  // namespace

const char* signalName(InputSignal signal) {
    switch (signal) {
        case InputSignal::silence:
            return "silence";
        case InputSignal::dc:
            return "a DC of 0.5";
        case InputSignal::fullScale:
            return "full scale (+1 and -1 by turns)";
        case InputSignal::sine:
            return "a sine of 441 Hz";
        case InputSignal::noise:
            return "white noise";
        case InputSignal::nanInNoise:
            return "white noise with a NaN every 64 samples";
        case InputSignal::positiveInfinity:
            return "+infinity";
        case InputSignal::negativeInfinityInNoise:
            return "white noise with -infinity every 64 samples";
    }
    return "?";
}

bool isFinite(InputSignal signal) {
    // Rests on the enum's order: a new finite signal must be declared before nanInNoise.
    return signal < InputSignal::nanInNoise;
}

void renderSignal(InputSignal signal, float* block, int32_t samples, uint64_t first, int32_t pin) {
    for (int32_t i = 0; i < samples; ++i) {
        block[i] = sampleAt(signal, first + static_cast<uint64_t>(i), pin);
    }
}

InputSignal rotatedSignal(uint64_t call) {
    // Noise first: a module that only misbehaves on a non-zero input shows in every test.
    constexpr InputSignal kRotation[] = {InputSignal::noise, InputSignal::sine, InputSignal::dc,
                                         InputSignal::fullScale, InputSignal::silence};
    // Call 0 gets noise, call 5 noise again, and call 7 takes entry 2, dc.
    return kRotation[call % (sizeof kRotation / sizeof kRotation[0])];
}

}  // namespace modhost::check
