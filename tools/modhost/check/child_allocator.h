// The battery's own allocator in the process that runs a test. It counts the calls made into the
// allocator and into the mutex during one module call, so that an event or process call that
// allocates, frees or locks is caught at that call; and it fills fresh and freed memory with
// patterns, so that a module that reads what it never wrote, or what it has freed, shows it.
#ifndef TOOLS_MODHOST_CHECK_CHILD_ALLOCATOR_H
#define TOOLS_MODHOST_CHECK_CHILD_ALLOCATOR_H

#include <cstdint>
#include <string>

namespace modhost::check::allocator {

enum Entry { kMalloc, kCalloc, kRealloc, kFree, kNew, kDelete, kMutexLock, kEntries };

struct Counts {
    uint32_t calls[kEntries] = {};
    bool any() const;
    // "operator new 1, pthread_mutex_lock 2": the entries called, with their counts.
    std::string text() const;
};

// False where the allocator is not built in (under a sanitizer, which brings its own, or on a
// platform without it): nothing is then counted or filled.
bool available();

// Counts this thread's calls from construction on; an inner scope counts for itself.
class Counting {
  public:
    Counting();
    ~Counting();
    Counting(const Counting&) = delete;
    Counting& operator=(const Counting&) = delete;
    const Counts& counts() const { return counts_; }

  private:
    Counts counts_;
    Counts* outer_;
};

// Nothing this thread calls is counted while one lives: the host's own work inside a module call.
class Paused {
  public:
    Paused();
    ~Paused();
    Paused(const Paused&) = delete;
    Paused& operator=(const Paused&) = delete;

  private:
    Counts* outer_;
};

// The bytes fresh memory from malloc and operator new, and memory about to be freed, are filled
// with; `on` false fills nothing (as under a memory checker, which would then see no fresh memory).
void setPatterns(uint8_t fresh, uint8_t freed, bool on = true);

}  // namespace modhost::check::allocator

#endif
