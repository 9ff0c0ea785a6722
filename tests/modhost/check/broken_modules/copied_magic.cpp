// Fault: took its record magic from the control module, so a host cannot tell the two apart.
#include <new>

#include "module_base/deliverable.h"
#include "tests/modhost/check/broken_modules/level_module.h"

namespace {

class CopiedMagic : public LevelModule {
  public:
    using LevelModule::LevelModule;
};

}  // namespace

const DeliverableInfo kDeliverable = {0x1E7E1001u, "Level", "Level (copied magic)",
                                      "Level\nTook its record magic from the control module."};

ModuleBase* createDeliverableModule(HostCallback callback, void* hostData) {
    return new (std::nothrow) CopiedMagic(callback, hostData);
}
