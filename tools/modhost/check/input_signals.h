// The signals the battery feeds a module's sample inputs: the ordinary ones a host hands on from
// a sound file or another module, and the non-finite samples a broken module upstream can send.
#ifndef TOOLS_MODHOST_CHECK_INPUT_SIGNALS_H
#define TOOLS_MODHOST_CHECK_INPUT_SIGNALS_H

#include <cstdint>

namespace modhost::check {

enum class InputSignal : int32_t {
    silence,
    dc,         // 0.5 throughout
    fullScale,  // +1 and -1 by turns
    sine,       // 441 Hz at 44100 Hz, amplitude 0.8
    noise,      // white, uniform from -1 to 1
    // Non-finite: what a host passes on from a module that gave them.
    nanInNoise,        // white noise with a NaN every 64 samples
    positiveInfinity,  // +infinity throughout
    negativeInfinityInNoise,
};

// The finite signals, in the order the sample-inputs test feeds them.
constexpr InputSignal kFiniteSignals[] = {InputSignal::silence, InputSignal::dc,
                                          InputSignal::fullScale, InputSignal::sine,
                                          InputSignal::noise};
constexpr InputSignal kNonFiniteSignals[] = {InputSignal::nanInNoise, InputSignal::positiveInfinity,
                                             InputSignal::negativeInfinityInNoise};

// "silence", "a DC of 0.5", ... for steps and messages.
const char* signalName(InputSignal signal);
bool isFinite(InputSignal signal);

// Samples `first` to `first + samples - 1` of `signal` as input `pin` gets them: the same
// samples whenever they are asked for, and white noise of its own for each pin.
void renderSignal(InputSignal signal, float* block, int32_t samples, uint64_t first, int32_t pin);

// What the battery's other tests feed at the `call`-th block: each finite signal in turn.
InputSignal rotatedSignal(uint64_t call);

}  // namespace modhost::check

#endif
