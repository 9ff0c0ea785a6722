// The control: LevelModule as it stands, which passes every test.
#include <new>

#include "module_base/deliverable.h"
#include "tests/modhost/check/broken_modules/level_module.h"

const DeliverableInfo kDeliverable = {0x1E7E1001u, "Level", "Level (well behaved)",
                                      "Level\nThe check battery's control module."};

ModuleBase* createDeliverableModule(HostCallback callback, void* hostData) {
    return new (std::nothrow) LevelModule(callback, hostData);
}
