// Fault: averages each sample with the one 64 samples later, reading up to 64 samples past the
// end of its input block.
#include <new>

#include "module_base/deliverable.h"
#include "tests/modhost/check/broken_modules/gain_module.h"

namespace {

class ReadsPastInput : public GainModule {
  public:
    using GainModule::GainModule;

  protected:
    void render(const float* input, float* output, int32_t samples) override {
        const float level = factor() * 0.5f;
        for (int32_t i = 0; i < samples; ++i) {
            output[i] = input != nullptr ? (input[i] + input[i + 64]) * level : 0.0f;
        }
    }
};

}  // namespace

const DeliverableInfo kDeliverable = {0x1E7E1542u, "Gain", "Gain (reads past its input)",
                                      "Gain\nLooks 64 samples ahead, past its input block."};

ModuleBase* createDeliverableModule(HostCallback callback, void* hostData) {
    return new (std::nothrow) ReadsPastInput(callback, hostData);
}
