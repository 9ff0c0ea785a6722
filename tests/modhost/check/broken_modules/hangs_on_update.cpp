// Fault: on a status Updating it waits for the pin to leave that status, which nothing else
// can change while it waits.
#include <new>

#include "module_base/deliverable.h"
#include "tests/modhost/check/broken_modules/level_module.h"

namespace {

class HangsOnUpdate : public LevelModule {
  public:
    using LevelModule::LevelModule;
    void onPinStatusChanged(Pin* pin) override {
        const volatile PinStatus* status = &pin->status;
        while (*status == PinStatus::Updating) {
        }
        LevelModule::onPinStatusChanged(pin);
    }
};

}  // namespace

const DeliverableInfo kDeliverable = {0x1E7E1006u, "Level", "Level (hangs on an update)",
                                      "Level\nWaits for an update to end."};

ModuleBase* createDeliverableModule(HostCallback callback, void* hostData) {
    return new (std::nothrow) HangsOnUpdate(callback, hostData);
}
