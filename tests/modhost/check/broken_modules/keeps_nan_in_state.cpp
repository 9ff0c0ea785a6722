// Fault: smooths its input with a one-pole filter whose state a NaN or infinite input sample
// poisons for good: the output stays NaN long after the input is finite again. (It flushes its
// state to 0 before it turns subnormal, so that this is its only fault.)
#include <cmath>
#include <new>

#include "module_base/deliverable.h"
#include "tests/modhost/check/broken_modules/gain_module.h"

namespace {

class KeepsNanInState : public GainModule {
  public:
    using GainModule::GainModule;
    void open() override {
        GainModule::open();
        state = 0.0f;
    }

  protected:
    void render(const float* input, float* output, int32_t samples) override {
        for (int32_t i = 0; i < samples; ++i) {
            state += 0.25f * ((input != nullptr ? input[i] : 0.0f) - state);
            if (std::fabs(state) < 1e-20f) {
                state = 0.0f;
            }
            output[i] = state * factor();
        }
    }

  private:
    float state = 0.0f;
};

}  // namespace

const DeliverableInfo kDeliverable = {0x1E7E1546u, "Gain", "Gain (keeps a NaN in its state)",
                                      "Gain\nA smoothing filter that a NaN poisons for good."};

ModuleBase* createDeliverableModule(HostCallback callback, void* hostData) {
    return new (std::nothrow) KeepsNanInState(callback, hostData);
}
