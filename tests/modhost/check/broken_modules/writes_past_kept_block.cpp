// Fault: keeps the block address of its first fill, and after the host re-sizes the block fills
// the new size through the old address: past the end of the old block, into memory the host has
// handed out since.
#include <new>

#include "module_base/deliverable.h"
#include "tests/modhost/check/broken_modules/keeps_block_address.h"

namespace {

class WritesPastKeptBlock : public KeepsBlockAddress {
  public:
    using KeepsBlockAddress::KeepsBlockAddress;

  protected:
    int32_t samplesToFill() override { return getBlockSize(); }
};

}  // namespace

const DeliverableInfo kDeliverable = {0x1E7E1031u, "Level", "Level (writes past a block it kept)",
                                      "Level\nFills the current block size at the first block."};

ModuleBase* createDeliverableModule(HostCallback callback, void* hostData) {
    return new (std::nothrow) WritesPastKeptBlock(callback, hostData);
}
