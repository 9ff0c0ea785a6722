// Fault: applies its gain in place, in the input block, and copies the result out.
#include <new>

#include "module_base/deliverable.h"
#include "tests/modhost/check/broken_modules/gain_module.h"

namespace {

class WritesIntoInput : public GainModule {
  public:
    using GainModule::GainModule;

  protected:
    void render(const float* input, float* output, int32_t samples) override {
        // The input arrives as const, so the cast is what lets the loop store into the host's
        // block.
        auto* block = const_cast<float*>(input);
        for (int32_t i = 0; i < samples; ++i) {
            if (block != nullptr) {
                // With a DC of 0.5 and a factor of 0.5 the input sample goes from 0x3f000000 to
                // 0x3e800000, the two values the battery's FAIL line names.
                block[i] *= factor();
            }
            // An unconnected input gives silence.
            output[i] = block != nullptr ? block[i] : 0.0f;
        }
    }
};

}  // namespace

const DeliverableInfo kDeliverable = {0x1E7E1544u, "Gain", "Gain (writes into its input)",
                                      "Gain\nApplies its gain in the input block."};

ModuleBase* createDeliverableModule(HostCallback callback, void* hostData) {
    return new (std::nothrow) WritesIntoInput(callback, hostData);
}
