// Fault: takes the mean of its second input over the block size of open and removes it, so that
// once the host makes the blocks smaller it reads past the end of that input's block, which
// stays where it is.
#include <new>

#include "module_base/deliverable.h"
#include "tests/modhost/check/broken_modules/mix_module.h"

namespace {

class ReadsRowAtOpenSize : public MixModule {
  public:
    using MixModule::MixModule;

  protected:
    void add(int32_t row, const float* input, float* output, int32_t samples,
             float scale) override {
        if (row != 1) {
            MixModule::add(row, input, output, samples, scale);
            return;
        }
        float sum = 0.0f;
        for (int32_t i = 0; i < openBlockSize; ++i) {
            sum += input[i];
        }
        const float mean = openBlockSize > 0 ? sum / static_cast<float>(openBlockSize) : 0.0f;
        for (int32_t i = 0; i < samples; ++i) {
            output[i] += (input[i] - mean) * scale;
        }
    }
};

}  // namespace

const DeliverableInfo kDeliverable = {
    0x1E7E154Cu, "Mix", "Mix (reads its second input at the size of open)",
    "Mix\nRemoves the mean of its second input over the block size of open."};

ModuleBase* createDeliverableModule(HostCallback callback, void* hostData) {
    return new (std::nothrow) ReadsRowAtOpenSize(callback, hostData);
}
