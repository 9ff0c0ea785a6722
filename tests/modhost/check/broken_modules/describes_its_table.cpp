// Fault: once open, describes only the pins its table has, so a host that reads the descriptions
// again after an open with fewer pins finds fewer of them.
#include <new>

#include "module_base/deliverable.h"
#include "tests/modhost/check/broken_modules/level_module.h"

namespace {

class DescribesItsTable : public LevelModule {
  public:
    using LevelModule::LevelModule;
    void open() override {
        LevelModule::open();
        opened = true;
    }
    bool getPinProperties(int32_t index, PinDescription* description) override {
        if (opened && !hasPin(index)) {
            return false;
        }
        return LevelModule::getPinProperties(index, description);
    }

  private:
    bool opened = false;
};

}  // namespace

const DeliverableInfo kDeliverable = {0x1E7E1020u, "Level", "Level (describes its table)",
                                      "Level\nOnce open, describes the pins of its table alone."};

ModuleBase* createDeliverableModule(HostCallback callback, void* hostData) {
    return new (std::nothrow) DescribesItsTable(callback, hostData);
}
