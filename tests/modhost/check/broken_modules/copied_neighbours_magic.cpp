// Fault: took its record magic from allocates_on_note, a module of its own folder, so that a host
// that finds both there cannot tell them apart. Checked alone it passes.
#include <new>

#include "module_base/deliverable.h"
#include "tests/modhost/check/broken_modules/level_module.h"

namespace {

class CopiedNeighboursMagic : public LevelModule {
  public:
    using LevelModule::LevelModule;
};

}  // namespace

const DeliverableInfo kDeliverable = {0x1E7E1010u, "Level", "Level (a neighbour's magic)",
                                      "Level\nTook its record magic from a module beside it."};

ModuleBase* createDeliverableModule(HostCallback callback, void* hostData) {
    return new (std::nothrow) CopiedNeighboursMagic(callback, hostData);
}
