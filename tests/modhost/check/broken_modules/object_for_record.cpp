// Fault: its process routine calls the host with the module object's address first, where the
// host expects the record's, so the host cannot tell which instance asks.
#include <new>

#include "module_base/deliverable.h"
#include "tests/modhost/check/broken_modules/level_module.h"

namespace {

class ObjectForRecord : public LevelModule {
  public:
    using LevelModule::LevelModule;
    void open() override {
        LevelModule::open();
        selectProcessFunction({&ObjectForRecord::processSleep, 0, 0, 0});
    }

  private:
    static void MODULE_CDECL processSleep(void* object) {
        auto* self = static_cast<ObjectForRecord*>(object);
        self->hostCallback(static_cast<ModuleRecord*>(object), HostOpcode::sleep, 0, 0, nullptr,
                           0.0f);
    }
};

}  // namespace

const DeliverableInfo kDeliverable = {0x1E7E100Bu, "Level", "Level (object for record)",
                                      "Level\nCalls the host with the wrong address first."};

ModuleBase* createDeliverableModule(HostCallback callback, void* hostData) {
    return new (std::nothrow) ObjectForRecord(callback, hostData);
}
