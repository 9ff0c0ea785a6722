// Fault: open tells the host that the process routine changed before the record holds the new
// routine, so a host that reads processRoutine on processFunctionChanged runs the old one.
#include <new>

#include "module_base/deliverable.h"
#include "tests/modhost/check/broken_modules/level_module.h"

namespace {

class EarlyAnnouncement : public LevelModule {
  public:
    using LevelModule::LevelModule;
    void open() override {
        callHost(HostOpcode::processFunctionChanged, 0, 0, nullptr, 0.0f);
        LevelModule::open();
    }
};

}  // namespace

const DeliverableInfo kDeliverable = {0x1E7E1002u, "Level", "Level (early announcement)",
                                      "Level\nAnnounces its process routine too early."};

ModuleBase* createDeliverableModule(HostCallback callback, void* hostData) {
    return new (std::nothrow) EarlyAnnouncement(callback, hostData);
}
