// The heap in use, on Windows: the blocks in use in the C runtime's heap, which the module DLLs
// allocate from too (they link msvcrt.dll, as modhost does).
#include <malloc.h>

#include "tools/modhost/check/check_context.h"

namespace modhost::check {

uint64_t heapInUse() {
    uint64_t total = 0;
    _HEAPINFO entry{};
    entry._pentry = nullptr;
    while (_heapwalk(&entry) == _HEAPOK) {
        if (entry._useflag == _USEDENTRY) {
            total += entry._size;
        }
    }
    return total;
}

}  // namespace modhost::check
