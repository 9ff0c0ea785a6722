// GuardedPages: memory for a block the module may read, with a page after it that nothing may
// touch, so that a read past the block's end faults at that very instruction instead of reading
// whatever the heap holds there. The battery's sample-input blocks live in such pages.
#ifndef TOOLS_MODHOST_CHECK_GUARDED_PAGES_H
#define TOOLS_MODHOST_CHECK_GUARDED_PAGES_H

#include <cstddef>

namespace modhost::check {

class GuardedPages {
  public:
    // At least `bytes` readable and writable bytes that end where the no-access page begins;
    // valid() is false when the system refuses the memory.
    explicit GuardedPages(size_t bytes);
    ~GuardedPages();
    GuardedPages(const GuardedPages&) = delete;
    GuardedPages& operator=(const GuardedPages&) = delete;

    bool valid() const { return base_ != nullptr; }
    // The first readable byte, and the first byte of the no-access page.
    char* begin() const { return base_; }
    char* end() const { return base_ + usable_; }
    // The end of the no-access page: the whole reservation is begin() to guardEnd().
    char* guardEnd() const { return base_ + usable_ + page_; }
    // Makes the readable pages no-access too: a block the host has let go, which a module that
    // kept its address then faults on.
    void forbid();

  private:
    char* base_ = nullptr;
    size_t usable_ = 0;
    size_t page_ = 0;
};

}  // namespace modhost::check

#endif
