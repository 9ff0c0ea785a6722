// Fault: divides by the Level parameter, which a host may set to 0: the output becomes
// infinite, or NaN for a velocity of 0.
#include <new>

#include "module_base/deliverable.h"
#include "tests/modhost/check/broken_modules/level_module.h"

namespace {

class DividesByLevel : public LevelModule {
  public:
    using LevelModule::LevelModule;

  protected:
    float levelFor(int32_t velocity) const override {
        return static_cast<float>(velocity) / static_cast<float>(level);
    }
};

}  // namespace

const DeliverableInfo kDeliverable = {0x1E7E1008u, "Level", "Level (divides by the level)",
                                      "Level\nDivides by its parameter."};

ModuleBase* createDeliverableModule(HostCallback callback, void* hostData) {
    return new (std::nothrow) DividesByLevel(callback, hostData);
}
