// GuardedPages on Windows: committed pages, those past the readable ones PAGE_NOACCESS.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "tools/modhost/check/guarded_pages.h"

namespace modhost::check {

GuardedPages::GuardedPages(size_t bytes, size_t growth) {
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    const size_t page = system.dwPageSize;
    // Both sizes round up to whole pages because protection is set per page; the extra page in the
    // reservation is the guard that stays no-access even at full growth.
    const size_t usable = (bytes + page - 1) / page * page;
    const size_t reserved = usable + (growth + page - 1) / page * page + page;
    // Everything is committed at once, so that growing later only has to change protection:
    // VirtualProtect works on committed pages alone.
    void* base = VirtualAlloc(nullptr, reserved, MEM_RESERVE | MEM_COMMIT, PAGE_NOACCESS);
    if (base == nullptr) {
        return;
    }
    if (!protect(static_cast<char*>(base), usable, true)) {
        VirtualFree(base, 0, MEM_RELEASE);
        return;
    }
    base_ = static_cast<char*>(base);
    usable_ = usable;
    reserved_ = reserved;
    page_ = page;
}

GuardedPages::~GuardedPages() {
    if (base_ != nullptr) {
        // MEM_RELEASE frees the whole reservation and requires a size of 0.
        VirtualFree(base_, 0, MEM_RELEASE);
    }
}

bool GuardedPages::protect(char* at, size_t bytes, bool readable) {
    // VirtualProtect fails without a place to store the old protection, though the value is not
    // used.
    DWORD before = 0;
    return bytes == 0 ||
           VirtualProtect(at, bytes, readable ? PAGE_READWRITE : PAGE_NOACCESS, &before) != 0;
}

bool GuardedPages::resize(size_t bytes) {
    const size_t usable = (bytes + page_ - 1) / page_ * page_;
    if (base_ == nullptr || usable + page_ > reserved_) {
        return false;
    }
    // Only the pages between the old and the new end change. usable_ follows after success, so
    // end() keeps matching the real protection.
    const bool protectedNow = usable > usable_ ? protect(base_ + usable_, usable - usable_, true)
                                               : protect(base_ + usable, usable_ - usable, false);
    if (protectedNow) {
        usable_ = usable;
    }
    return protectedNow;
}

void GuardedPages::forbid() {
    if (base_ != nullptr) {
        protect(base_, usable_, false);
    }
}

}  // namespace modhost::check
