// Fault: renders into one static scratch block, shared by every instance, and copies it out; two
// instances running on two threads at once mix their samples.
#include <new>

#include "module_base/deliverable.h"
#include "tests/modhost/check/broken_modules/level_module.h"

namespace {

class SharesScratch : public LevelModule {
  public:
    using LevelModule::LevelModule;

  protected:
    void fill(float* block, int32_t samples, float value) override {
        const int32_t count = samples < kScratch ? samples : kScratch;
        for (int32_t i = 0; i < count; ++i) {
            scratch[i] = value;
        }
        for (int32_t i = 0; i < count; ++i) {
            block[i] = scratch[i];
        }
        LevelModule::fill(block + count, samples - count, value);
    }

  private:
    static constexpr int32_t kScratch = 16384;
    static volatile float scratch[kScratch];
};

volatile float SharesScratch::scratch[kScratch];

}  // namespace

const DeliverableInfo kDeliverable = {0x1E7E101Du, "Level", "Level (shares a scratch block)",
                                      "Level\nRenders into one scratch block for all instances."};

ModuleBase* createDeliverableModule(HostCallback callback, void* hostData) {
    return new (std::nothrow) SharesScratch(callback, hostData);
}
