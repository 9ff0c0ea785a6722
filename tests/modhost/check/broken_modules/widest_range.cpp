// A control with a range at the 32-bit limits: the battery's values around its bounds must step
// past them without overflowing.
#include <new>

#include "module_base/deliverable.h"
#include "tests/modhost/check/broken_modules/level_module.h"

namespace {

class WidestRange : public LevelModule {
  public:
    using LevelModule::LevelModule;
    bool getPinProperties(int32_t index, PinDescription* description) override {
        const bool described = LevelModule::getPinProperties(index, description);
        if (index == 0) {
            description->listText = "range: -2147483648,2147483647";
        }
        return described;
    }
};

}  // namespace

const DeliverableInfo kDeliverable = {0x1E7E100Du, "Level", "Level (widest range)",
                                      "Level\nA range as wide as 32 bits go."};

ModuleBase* createDeliverableModule(HostCallback callback, void* hostData) {
    return new (std::nothrow) WidestRange(callback, hostData);
}
