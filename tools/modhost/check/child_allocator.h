// The battery's own allocator in the process that runs a test. It counts the calls made into the
// allocator and into the mutex during one module call, so that an event or process call that
// allocates, frees or locks is caught at that call, with the call stack of the first; it fills
// fresh and freed memory with patterns, and holds freed memory back from reuse for a while, so
// that a module that reads what it never wrote, or what it has freed, shows it.
#ifndef TOOLS_MODHOST_CHECK_CHILD_ALLOCATOR_H
#define TOOLS_MODHOST_CHECK_CHILD_ALLOCATOR_H

#include <cstdint>
#include <string>

#include "tools/modhost/hooks/allocation_hooks.h"

namespace modhost::check::allocator {

enum Entry { kMalloc, kCalloc, kRealloc, kFree, kNew, kDelete, kMutexLock, kEntries };

struct Counts {
    uint32_t calls[kEntries] = {};
    // The return addresses of the first call counted, innermost first.
    static constexpr int32_t kMostFrames = 24;
    void* frames[kMostFrames] = {};
    int32_t frameCount = 0;
    bool any() const;
    // "1 call of operator new, 2 calls of pthread_mutex_lock": the entries called.
    std::string text() const;
};

// False where the allocator is not built in (under a sanitizer, which brings its own, or on a
// platform without it): nothing is then counted or filled.
bool available();

// Counts this thread's calls from construction on; an inner scope counts for itself.
class Counting : private hooks::Watcher {
  public:
    Counting();
    ~Counting();
    Counting(const Counting&) = delete;
    Counting& operator=(const Counting&) = delete;
    const Counts& counts() const { return counts_; }

  private:
    void onCall(hooks::Call call, const void* released, const void* made) override;

    Counts counts_;
    hooks::Watcher* outer_;
};

// Nothing this thread calls is counted while one lives: the host's own work inside a module call.
class Paused {
  public:
    Paused();
    ~Paused();
    Paused(const Paused&) = delete;
    Paused& operator=(const Paused&) = delete;

  private:
    hooks::Watcher* outer_;
};

// The bytes fresh memory from malloc and operator new, and memory about to be freed, are filled
// with; `on` false fills nothing (as under a memory checker, which would then see no fresh memory).
void setPatterns(uint8_t fresh, uint8_t freed, bool on = true);
// The bytes freed memory holds now.
uint8_t freedPattern();

// Memory freed from now on is held back from reuse, filled with the freed pattern, for a few
// megabytes of later frees: a module that keeps using what it freed reads the pattern, or
// faults, instead of finding its memory reused with the same contents.
void holdFreedMemory();
// Frees the memory held and holds none from now on: a measure of the heap in use needs the
// allocator's own reuse, or the blocks it caches as they come back would read as a leak.
void stopHoldingFreedMemory();

}  // namespace modhost::check::allocator

#endif
