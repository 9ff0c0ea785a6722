// Fault: takes any sample other than 0 for a broken host and aborts, so that a battery feeding
// only silence never sees it.
#include <cstdlib>
#include <new>

#include "module_base/deliverable.h"
#include "tests/modhost/check/broken_modules/gain_module.h"

namespace {

class AbortsOnNonzeroInput : public GainModule {
  public:
    using GainModule::GainModule;

  protected:
    void render(const float* input, float* output, int32_t samples) override {
        for (int32_t i = 0; input != nullptr && i < samples; ++i) {
            if (input[i] != 0.0f) {
                std::abort();
            }
        }
        GainModule::render(input, output, samples);
    }
};

}  // namespace

const DeliverableInfo kDeliverable = {0x1E7E1541u, "Gain", "Gain (aborts on a non-zero input)",
                                      "Gain\nAborts on any input sample other than 0."};

ModuleBase* createDeliverableModule(HostCallback callback, void* hostData) {
    return new (std::nothrow) AbortsOnNonzeroInput(callback, hostData);
}
