// Fault: scales each block to its peak, which silence has none of: 0 / 0 gives NaN for a
// finite input.
#include <new>

#include "module_base/deliverable.h"
#include "tests/modhost/check/broken_modules/gain_module.h"

namespace {

// Replaces only the rendering of GainModule, in two passes, because the peak of the whole block
// must be known before the first sample can be scaled.
class NormalisesByPeak : public GainModule {
  public:
    using GainModule::GainModule;

  protected:
    void render(const float* input, float* output, int32_t samples) override {
        float peak = 0.0f;
        for (int32_t i = 0; input != nullptr && i < samples; ++i) {
            const float magnitude = input[i] < 0.0f ? -input[i] : input[i];
            // Samples 0.2 and -0.4 give a peak of 0.4; at the default Gain of 50 they come out as
            // 0.25 and -0.5.
            peak = magnitude > peak ? magnitude : peak;
        }
        for (int32_t i = 0; i < samples; ++i) {
            output[i] = input != nullptr ? input[i] / peak * factor() : 0.0f;
        }
    }
};

}  // namespace

const DeliverableInfo kDeliverable = {0x1E7E1545u, "Gain", "Gain (normalises by the peak)",
                                      "Gain\nScales each block to its peak."};

ModuleBase* createDeliverableModule(HostCallback callback, void* hostData) {
    return new (std::nothrow) NormalisesByPeak(callback, hostData);
}
