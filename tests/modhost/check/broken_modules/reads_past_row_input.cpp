// Fault: in a row of inputs whose blocks it asks for by address, averages each sample of the
// second input with the one 64 samples later, reading up to 64 samples past that block's end.
#include <new>

#include "module_base/deliverable.h"
#include "tests/modhost/check/broken_modules/mix_module.h"

namespace {

class ReadsPastRowInput : public MixModule {
  public:
    using MixModule::MixModule;

  protected:
    void add(int32_t row, const float* input, float* output, int32_t samples,
             float scale) override {
        if (row != 1) {
            MixModule::add(row, input, output, samples, scale);
            return;
        }
        for (int32_t i = 0; i < samples; ++i) {
            output[i] += (input[i] + input[i + 64]) * scale * 0.5f;
        }
    }
};

}  // namespace

const DeliverableInfo kDeliverable = {
    0x1E7E154Bu, "Mix", "Mix (reads past its second input)",
    "Mix\nLooks 64 samples ahead in its second input, past the block."};

ModuleBase* createDeliverableModule(HostCallback callback, void* hostData) {
    return new (std::nothrow) ReadsPastRowInput(callback, hostData);
}
