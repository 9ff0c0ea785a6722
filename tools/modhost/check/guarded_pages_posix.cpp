// GuardedPages on POSIX: an anonymous mapping whose pages past the readable ones are PROT_NONE.
#include <sys/mman.h>
#include <unistd.h>

#include "tools/modhost/check/guarded_pages.h"

namespace modhost::check {

// The whole reservation is mapped no-access first and only the usable part is then opened. With
// 4096-byte pages, 5000 bytes and a growth of 100 give 8192 usable bytes, 4096 for growth and 4096
// of guard, 16384 in all. The members are set last, so a failure leaves valid() false.
GuardedPages::GuardedPages(size_t bytes, size_t growth) {
    const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t usable = (bytes + page - 1) / page * page;
    const size_t reserved = usable + (growth + page - 1) / page * page + page;
    void* base = mmap(nullptr, reserved, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) {
        return;
    }
    if (!protect(static_cast<char*>(base), usable, true)) {
        munmap(base, reserved);
        return;
    }
    base_ = static_cast<char*>(base);
    usable_ = usable;
    reserved_ = reserved;
    page_ = page;
}

GuardedPages::~GuardedPages() {
    if (base_ != nullptr) {
        munmap(base_, reserved_);
    }
}

bool GuardedPages::protect(char* at, size_t bytes, bool readable) {
    // Zero bytes count as success without a system call, as when a resize keeps the same number of
    // pages.
    return bytes == 0 || mprotect(at, bytes, readable ? PROT_READ | PROT_WRITE : PROT_NONE) == 0;
}

bool GuardedPages::resize(size_t bytes) {
    const size_t usable = (bytes + page_ - 1) / page_ * page_;
    // One whole page must stay no-access: of 16384 reserved bytes, 12288 can be opened, but 12289
    // would round up to all of them.
    if (base_ == nullptr || usable + page_ > reserved_) {
        return false;
    }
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
