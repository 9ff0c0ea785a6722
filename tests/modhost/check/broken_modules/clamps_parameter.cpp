// Fault: clamps the level into its range in the variable itself, which is the host's.
#include <new>

#include "module_base/deliverable.h"
#include "tests/modhost/check/broken_modules/level_module.h"

namespace {

class ClampsParameter : public LevelModule {
  public:
    using LevelModule::LevelModule;
    void onPinStatusChanged(Pin* pin) override {
        if (level > 10) {
            level = 10;
        } else if (level < 0) {
            level = 0;
        }
        LevelModule::onPinStatusChanged(pin);
    }
};

}  // namespace

const DeliverableInfo kDeliverable = {
    0x1E7E1019u, "Level", "Level (clamps its parameter)",
    "Level\nClamps the level into its range where the host stored it."};

ModuleBase* createDeliverableModule(HostCallback callback, void* hostData) {
    return new (std::nothrow) ClampsParameter(callback, hostData);
}
