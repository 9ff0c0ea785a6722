// Whether a byte is readable, on Windows: what the system says of the page that holds it. Asking
// about the process's own memory stays in the process; copying the byte through the system
// (ReadProcessMemory) costs a round trip to the kernel, or to wine's server, on every probe, and
// the battery probes after every one of tens of thousands of events.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "tools/modhost/check/memory_probe.h"

namespace modhost::check {

namespace {

constexpr DWORD kReadable = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ |
                            PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;

}  // namespace

bool byteReadable(const char* address) {
    MEMORY_BASIC_INFORMATION page;
    if (VirtualQuery(address, &page, sizeof page) != sizeof page) {
        return false;
    }
    return page.State == MEM_COMMIT && (page.Protect & kReadable) != 0 &&
           (page.Protect & (PAGE_GUARD | PAGE_NOACCESS)) == 0;
}

}  // namespace modhost::check
