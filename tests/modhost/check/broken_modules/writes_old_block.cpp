// Fault: takes the block's address once, at the first fill, and keeps writing there after the
// host has replaced the block.
#include <new>

#include "module_base/deliverable.h"
#include "tests/modhost/check/broken_modules/keeps_block_address.h"

const DeliverableInfo kDeliverable = {0x1E7E1014u, "Level", "Level (writes into an old block)",
                                      "Level\nTakes the block address once, at open."};

ModuleBase* createDeliverableModule(HostCallback callback, void* hostData) {
    return new (std::nothrow) KeepsBlockAddress(callback, hostData);
}
