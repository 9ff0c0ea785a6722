// Fault: exports a function of its own besides the two entry points.
#include <new>

#include "module_abi/abi_platform.h"
#include "module_base/deliverable.h"
#include "tests/modhost/check/broken_modules/level_module.h"

extern "C" MODULE_EXPORT int32_t MODULE_CDECL levelDebugCount() {
    return 0;
}

const DeliverableInfo kDeliverable = {0x1E7E1007u, "Level", "Level (extra export)",
                                      "Level\nExports a debugging function."};

ModuleBase* createDeliverableModule(HostCallback callback, void* hostData) {
    return new (std::nothrow) LevelModule(callback, hostData);
}
