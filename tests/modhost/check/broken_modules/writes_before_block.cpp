// Fault: keeps the last value in the sample before the block, as if it were its own.
#include <new>

#include "module_base/deliverable.h"
#include "tests/modhost/check/broken_modules/level_module.h"

namespace {

class WritesBeforeBlock : public LevelModule {
  public:
    using LevelModule::LevelModule;

  protected:
    void fill(float* block, int32_t samples, float value) override {
        block[-1] = value;
        LevelModule::fill(block, samples, value);
    }
};

}  // namespace

const DeliverableInfo kDeliverable = {0x1E7E1015u, "Level", "Level (writes before the block)",
                                      "Level\nKeeps the previous sample in front of the block."};

ModuleBase* createDeliverableModule(HostCallback callback, void* hostData) {
    return new (std::nothrow) WritesBeforeBlock(callback, hostData);
}
