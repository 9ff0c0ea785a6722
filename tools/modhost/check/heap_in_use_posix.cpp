// The heap in use, on glibc: what the allocator reports.
#include <malloc.h>

#include "tools/modhost/check/check_context.h"

namespace modhost::check {

uint64_t heapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

}  // namespace modhost::check
