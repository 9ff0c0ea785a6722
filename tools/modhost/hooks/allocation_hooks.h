// The process's allocator and mutex replaced on glibc: malloc, calloc, realloc, free, the aligned
// allocators, every form of operator new and delete, and pthread_mutex_lock, defined in the
// executable that links this library (which must export them, so that the libraries it loads at
// run time bind to them too). Each hands over to glibc's own. The hooks count nothing themselves:
// a thread that sets a watcher hears of every call it makes, and counts what it needs.
#ifndef TOOLS_MODHOST_HOOKS_ALLOCATION_HOOKS_H
#define TOOLS_MODHOST_HOOKS_ALLOCATION_HOOKS_H

#include <cstddef>
#include <cstdint>

namespace hooks {

enum Call { kMalloc, kCalloc, kRealloc, kFree, kNew, kDelete, kMutexLock, kCalls };

// "operator new", "pthread_mutex_lock".
const char* callName(Call call);

// Hears of the calls of the thread it watches. It runs inside the allocator: what it calls into
// the allocator itself is not reported again, and it must not rely on a lock the module may hold.
class Watcher {
  public:
    // `released` is the block the call gave back (for pthread_mutex_lock, the mutex), `made` the
    // block it handed out; one of them is not null.
    virtual void onCall(Call call, const void* released, const void* made) = 0;

  protected:
    ~Watcher() = default;
};

// Sets the calling thread's watcher (null for none) and returns the one it had.
Watcher* watch(Watcher* watcher);

// The bytes fresh memory from malloc and operator new, and memory about to be freed, are filled
// with; off until set, and `on` false fills nothing.
void setPatterns(uint8_t fresh, uint8_t freed, bool on = true);
uint8_t freshPattern();
uint8_t freedPattern();

// From now on a freed block is held back from reuse, filled with the freed pattern, until
// `blocks` later blocks or `bytes` bytes of them have been freed after it; 0 and 0 hands every
// held block back and holds none.
void holdFreedBlocks(size_t blocks, size_t bytes);

}  // namespace hooks

#endif
