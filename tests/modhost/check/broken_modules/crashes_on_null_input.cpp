// Fault: reads its input without looking whether the host left it unconnected (null).
#include <new>

#include "module_base/deliverable.h"
#include "tests/modhost/check/broken_modules/gain_module.h"

namespace {

class CrashesOnNullInput : public GainModule {
  public:
    using GainModule::GainModule;

  protected:
    void render(const float* input, float* output, int32_t samples) override {
        // Taken once before the loop, so one level scales the whole block; with a sample count of
        // 0 or less, nothing is written.
        const float level = factor();
        for (int32_t i = 0; i < samples; ++i) {
            output[i] = input[i] * level;
        }
    }
};

}  // namespace

const DeliverableInfo kDeliverable = {0x1E7E1543u, "Gain", "Gain (crashes on a null input)",
                                      "Gain\nReads an unconnected input."};

ModuleBase* createDeliverableModule(HostCallback callback, void* hostData) {
    // The nothrow form yields null when the allocation fails, so the caller gets a null module
    // rather than a std::bad_alloc.
    return new (std::nothrow) CrashesOnNullInput(callback, hostData);
}
