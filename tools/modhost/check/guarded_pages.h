// GuardedPages: memory for a block the module may read, with a page after it that nothing may
// touch, so that a read past the block's end faults at that very instruction instead of reading
// whatever the heap holds there. The battery's sample-input blocks live in such pages.
#ifndef TOOLS_MODHOST_CHECK_GUARDED_PAGES_H
#define TOOLS_MODHOST_CHECK_GUARDED_PAGES_H

#include <cstddef>

namespace modhost::check {

class GuardedPages {
  public:
    // At least `bytes` readable and writable bytes that end where the no-access page begins,
    // with room for at least `growth` more bytes there (no-access until resize reaches them);
    // valid() is false when the system refuses the memory.
    explicit GuardedPages(size_t bytes, size_t growth = 0);
    ~GuardedPages();
    GuardedPages(const GuardedPages&) = delete;
    GuardedPages& operator=(const GuardedPages&) = delete;

    bool valid() const { return base_ != nullptr; }
    // The first readable byte, and the first byte of the no-access page.
    char* begin() const { return base_; }
    char* end() const { return base_ + usable_; }
    // The end of the no-access pages: the whole reservation is begin() to guardEnd().
    char* guardEnd() const { return base_ + reserved_; }
    // Makes the first `bytes` from begin() readable and writable, rounded up to whole pages, and
    // every page after them no-access: end() moves, begin() stays, and what the pages held is
    // kept. False, changing nothing, when that leaves no no-access page before guardEnd().
    bool resize(size_t bytes);
    // Makes the readable pages no-access too: a block the host has let go, which a module that
    // kept its address then faults on.
    void forbid();

  private:
    // Sets the protection of `bytes` from `at`, whole pages.
    static bool protect(char* at, size_t bytes, bool readable);

    char* base_ = nullptr;
    size_t usable_ = 0;
    size_t reserved_ = 0;
    size_t page_ = 0;
};

}  // namespace modhost::check

#endif
