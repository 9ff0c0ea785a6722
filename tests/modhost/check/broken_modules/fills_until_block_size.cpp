// Fault: fills its block until the sample count equals the block size, which a block size of 0
// or less never does.
#include <new>

#include "module_base/deliverable.h"
#include "tests/modhost/check/broken_modules/level_module.h"

namespace {

class FillsUntilBlockSize : public LevelModule {
  public:
    using LevelModule::LevelModule;

  protected:
    void fill(float* block, int32_t samples, float value) override {
        for (int32_t i = 0; i != samples; ++i) {
            block[i] = value;
        }
    }
};

}  // namespace

const DeliverableInfo kDeliverable = {
    0x1E7E101Fu, "Level", "Level (fills until the block size)",
    "Level\nFills its block until it has written the block size."};

ModuleBase* createDeliverableModule(HostCallback callback, void* hostData) {
    return new (std::nothrow) FillsUntilBlockSize(callback, hostData);
}
