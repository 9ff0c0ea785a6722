// GuardedPages on Windows: committed pages whose last one is PAGE_NOACCESS.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "tools/modhost/check/guarded_pages.h"

namespace modhost::check {

GuardedPages::GuardedPages(size_t bytes) {
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    const size_t page = system.dwPageSize;
    const size_t usable = (bytes + page - 1) / page * page;
    void* base = VirtualAlloc(nullptr, usable + page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (base == nullptr) {
        return;
    }
    DWORD before = 0;
    if (!VirtualProtect(static_cast<char*>(base) + usable, page, PAGE_NOACCESS, &before)) {
        VirtualFree(base, 0, MEM_RELEASE);
        return;
    }
    base_ = static_cast<char*>(base);
    usable_ = usable;
    page_ = page;
}

GuardedPages::~GuardedPages() {
    if (base_ != nullptr) {
        VirtualFree(base_, 0, MEM_RELEASE);
    }
}

void GuardedPages::forbid() {
    DWORD before = 0;
    if (base_ != nullptr && usable_ > 0) {
        VirtualProtect(base_, usable_, PAGE_NOACCESS, &before);
    }
}

}  // namespace modhost::check
