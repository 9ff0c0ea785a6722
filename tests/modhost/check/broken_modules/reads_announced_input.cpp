// Fault: reads getBlockSize() samples of its input: a host that announces a larger size before
// it hands out larger blocks still holds the old, smaller input block, which the module reads
// past. (It writes its output to the smaller size, so that this is its only fault.)
#include <new>

#include "module_base/deliverable.h"
#include "tests/modhost/check/broken_modules/gain_module.h"

namespace {

class ReadsAnnouncedInput : public GainModule {
  public:
    using GainModule::GainModule;

  protected:
    // Takes out the block's mean, counted over getBlockSize() samples.
    void render(const float* input, float* output, int32_t samples) override {
        const int32_t announced = getBlockSize();
        float sum = 0.0f;
        for (int32_t i = 0; input != nullptr && i < announced; ++i) {
            sum += input[i];
        }
        const float mean = announced > 0 ? sum / static_cast<float>(announced) : 0.0f;
        for (int32_t i = 0; i < samples; ++i) {
            output[i] = input != nullptr ? (input[i] - mean) * factor() : 0.0f;
        }
    }
};

}  // namespace

const DeliverableInfo kDeliverable = {0x1E7E1548u, "Gain", "Gain (reads the announced size)",
                                      "Gain\nReads its input to the announced block size."};

ModuleBase* createDeliverableModule(HostCallback callback, void* hostData) {
    return new (std::nothrow) ReadsAnnouncedInput(callback, hostData);
}
