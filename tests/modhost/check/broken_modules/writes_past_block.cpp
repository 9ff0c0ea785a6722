// Fault: fills the block eight samples at a time, so a block size that is no multiple of 8
// gets samples written past its end.
#include <new>

#include "module_base/deliverable.h"
#include "tests/modhost/check/broken_modules/level_module.h"

namespace {

class WritesPastBlock : public LevelModule {
  public:
    using LevelModule::LevelModule;

  protected:
    void fill(float* block, int32_t samples, float value) override {
        for (int32_t i = 0; i < samples; i += 8) {
            for (int32_t j = 0; j < 8; ++j) {
                block[i + j] = value;
            }
        }
    }
};

}  // namespace

const DeliverableInfo kDeliverable = {0x1E7E1004u, "Level", "Level (writes past the block)",
                                      "Level\nFills its block in steps of eight samples."};

ModuleBase* createDeliverableModule(HostCallback callback, void* hostData) {
    return new (std::nothrow) WritesPastBlock(callback, hostData);
}
