// Fault: its constructor waits for the host to call back, which it never does.
#include <new>

#include "module_base/deliverable.h"
#include "tests/modhost/check/broken_modules/level_module.h"

namespace {

class HangsInMake : public LevelModule {
  public:
    HangsInMake(HostCallback callback, void* hostData) : LevelModule(callback, hostData) {
        while (!called) {
        }
    }

  private:
    volatile bool called = false;
};

}  // namespace

const DeliverableInfo kDeliverable = {
    0x1E7E101Eu, "Level", "Level (hangs in makeModule)",
    "Level\nWaits in its constructor for a host that never comes."};

ModuleBase* createDeliverableModule(HostCallback callback, void* hostData) {
    return new (std::nothrow) HangsInMake(callback, hostData);
}
