// Fault: fills as many samples as the host last announced, into blocks it may have handed out
// for a smaller size.
#include <new>

#include "module_base/deliverable.h"
#include "tests/modhost/check/broken_modules/level_module.h"

namespace {

class FillsAnnouncedSize : public LevelModule {
  public:
    using LevelModule::LevelModule;

  protected:
    int32_t samplesToFill() override { return getBlockSize(); }
};

}  // namespace

const DeliverableInfo kDeliverable = {0x1E7E1013u, "Level", "Level (fills the announced size)",
                                      "Level\nFills as many samples as the host last announced."};

ModuleBase* createDeliverableModule(HostCallback callback, void* hostData) {
    return new (std::nothrow) FillsAnnouncedSize(callback, hostData);
}
