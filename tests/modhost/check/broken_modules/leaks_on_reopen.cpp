// Fault: takes a scratch buffer at every open and frees only the last one, so a repeated open
// leaks.
#include <new>

#include "module_base/deliverable.h"
#include "tests/modhost/check/broken_modules/level_module.h"

namespace {

class LeaksOnReopen : public LevelModule {
  public:
    using LevelModule::LevelModule;
    ~LeaksOnReopen() override { delete[] scratch; }
    void open() override {
        scratch = new (std::nothrow) float[64];
        LevelModule::open();
    }

  private:
    float* scratch = nullptr;
};

}  // namespace

const DeliverableInfo kDeliverable = {0x1E7E100Au, "Level", "Level (leaks on a repeated open)",
                                      "Level\nTakes a buffer at every open."};

ModuleBase* createDeliverableModule(HostCallback callback, void* hostData) {
    return new (std::nothrow) LeaksOnReopen(callback, hostData);
}
