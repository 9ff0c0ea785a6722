// Fault: describes a default that its own range does not allow.
#include <new>

#include "module_base/deliverable.h"
#include "tests/modhost/check/broken_modules/level_module.h"

namespace {

class DefaultOutsideRange : public LevelModule {
  public:
    using LevelModule::LevelModule;
    bool getPinProperties(int32_t index, PinDescription* description) override {
        // The base call has to come first: for pin 0 it sets defaultText itself and would undo the
        // override below. The variable, type and range stay as the base describes them.
        const bool described = LevelModule::getPinProperties(index, description);
        if (index == 0) {
            description->defaultText = "12";
        }
        // The base result goes back unchanged, so an index outside 0 to 2 still returns false.
        return described;
    }
};

}  // namespace

const DeliverableInfo kDeliverable = {0x1E7E1009u, "Level", "Level (default outside its range)",
                                      "Level\nDefaults to more than its range allows."};

ModuleBase* createDeliverableModule(HostCallback callback, void* hostData) {
    return new (std::nothrow) DefaultOutsideRange(callback, hostData);
}
