// The heap in use, on glibc: what the allocator reports. A test that measures it holds no freed
// memory back from then on.
#include <malloc.h>

#include "tools/modhost/check/check_context.h"
#include "tools/modhost/check/child_allocator.h"

namespace modhost::check {

uint64_t heapInUse() {
    allocator::stopHoldingFreedMemory();
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

}  // namespace modhost::check
