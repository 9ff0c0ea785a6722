// GuardedPages on POSIX: an anonymous mapping whose last page is PROT_NONE.
#include <sys/mman.h>
#include <unistd.h>

#include "tools/modhost/check/guarded_pages.h"

namespace modhost::check {

GuardedPages::GuardedPages(size_t bytes) {
    const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t usable = (bytes + page - 1) / page * page;
    void* base =
        mmap(nullptr, usable + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) {
        return;
    }
    if (mprotect(static_cast<char*>(base) + usable, page, PROT_NONE) != 0) {
        munmap(base, usable + page);
        return;
    }
    base_ = static_cast<char*>(base);
    usable_ = usable;
    page_ = page;
}

GuardedPages::~GuardedPages() {
    if (base_ != nullptr) {
        munmap(base_, usable_ + page_);
    }
}

void GuardedPages::forbid() {
    if (base_ != nullptr && usable_ > 0) {
        mprotect(base_, usable_, PROT_NONE);
    }
}

}  // namespace modhost::check
