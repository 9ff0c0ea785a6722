/*
 * Replaces the process's malloc family, operator new and delete, and pthread_mutex_lock with
 * versions that tell the calling thread's watcher and then hand the work to glibc. Allocations
 * pass through allocate or allocateAligned, which can fill new memory with a pattern; releases
 * pass through release, which can overwrite the block and hold it in a ring instead of freeing it.
 * The watcher belongs to one thread, but the patterns and the ring are shared by the whole
 * process. Code in here must call the __libc_ functions directly, or it would re-enter its own
 * hooks.
 */
#include "tools/modhost/hooks/allocation_hooks.h"

#include <malloc.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* pointer, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* pointer);
// The mutex under the name glibc keeps for the old binaries that call it so (the LV2 bridge's
// probe builds these hooks for x86-64 too, where the oldest version has another name).
int realMutexLock(pthread_mutex_t* mutex);
#if defined(__x86_64__)
// Ties the declared name to glibc's versioned symbol. A call to pthread_mutex_lock by its plain
// name would come back to the hook in this file.
__asm__(".symver realMutexLock,__pthread_mutex_lock@GLIBC_2.2.5");
#else
__asm__(".symver realMutexLock,__pthread_mutex_lock@GLIBC_2.0");
#endif
}

namespace hooks {

namespace {

// Plain words: the hooks run before any constructor. Initial-exec thread-local words need no
// allocation either. Each thread has its own watcher.
__attribute__((tls_model("initial-exec"))) thread_local Watcher* watcher = nullptr;
// Set while a watcher runs, so that what it calls into the allocator is not reported again.
__attribute__((tls_model("initial-exec"))) thread_local bool reporting = false;
// Unlike the watcher, these three words apply to all threads.
bool patterns = false;
uint8_t freshByte = 0xA5;
uint8_t freedByte = 0xDD;

// Two null pointers mean that nothing was released or made, as after a failed malloc, and no call
// is reported.
void report(Call call, const void* released, const void* made) {
    if (watcher == nullptr || reporting || (released == nullptr && made == nullptr)) {
        return;
    }
    reporting = true;
    watcher->onCall(call, released, made);
    reporting = false;
}

// The freed blocks held back from reuse: a ring, oldest first, under a lock of its own (a
// pthread mutex would be the hooked one).
struct Held {
    // The ring's fixed size. holdFreedBlocks cuts its limit to this, so the blocks held never
    // outnumber the slots.
    static constexpr size_t kMost = 4096;
    void* blocks[kMost];
    size_t first = 0;
    size_t count = 0;
    // Counted in malloc_usable_size, not in the sizes asked for; adding and subtracting must use
    // the same measure.
    size_t bytes = 0;
    size_t mostBlocks = 0;
    size_t mostBytes = 0;
    std::atomic_flag busy = ATOMIC_FLAG_INIT;
};
Held held;

// Spins until the flag is free and clears it at the end of the scope. The two handBack functions
// do not take the lock themselves, so their callers must hold it.
class HeldLock {
  public:
    HeldLock() {
        while (held.busy.test_and_set(std::memory_order_acquire)) {
        }
    }
    ~HeldLock() { held.busy.clear(std::memory_order_release); }
};

// Needs at least one held block. The start wraps around, from slot 4095 to slot 0.
void handBackOldest() {
    void* oldest = held.blocks[held.first];
    held.first = (held.first + 1) % Held::kMost;
    --held.count;
    held.bytes -= malloc_usable_size(oldest);
    __libc_free(oldest);
}

// Hands back the oldest held blocks until the limits hold.
void handBackOverflow() {
    while (held.count > 0 && (held.count > held.mostBlocks || held.bytes > held.mostBytes)) {
        handBackOldest();
    }
}

// True when the block is held back instead of freed.
bool holdBack(void* pointer) {
    HeldLock lock;
    if (held.mostBlocks == 0) {
        return false;
    }
    // Room is made before the new block goes in. With all 4096 slots taken and first at 10, the
    // index below would be 10 again and overwrite the oldest entry.
    if (held.count == held.mostBlocks) {
        handBackOldest();
    }
    const size_t bytes = malloc_usable_size(pointer);
    // Held blocks are filled whether or not patterns are on.
    std::memset(pointer, freedByte, bytes);
    held.blocks[(held.first + held.count) % Held::kMost] = pointer;
    ++held.count;
    held.bytes += bytes;
    // A block larger than mostBytes pushes out everything, itself included. The result is still
    // true, since the block has been dealt with and the caller must not free it again.
    handBackOverflow();
    return true;
}

bool holding() {
    return held.mostBlocks != 0;
}

void* allocate(size_t size, Call call) {
    // Asking for 0 bytes gets a block of 1, so null means failure alone. The pattern covers only
    // the size asked for, here nothing.
    void* pointer = __libc_malloc(size == 0 ? 1 : size);
    if (pointer != nullptr && patterns) {
        std::memset(pointer, freshByte, size);
    }
    // Reported after the fill, so the watcher finds the block as the caller will.
    report(call, nullptr, pointer);
    return pointer;
}

void* allocateAligned(size_t alignment, size_t size, Call call) {
    void* pointer = __libc_memalign(alignment, size == 0 ? 1 : size);
    if (pointer != nullptr && patterns) {
        std::memset(pointer, freshByte, size);
    }
    report(call, nullptr, pointer);
    return pointer;
}

void* allocateOrThrow(size_t size) {
    void* pointer = allocate(size, kNew);
    if (pointer == nullptr) {
        throw std::bad_alloc();
    }
    return pointer;
}

void* allocateAlignedOrThrow(size_t size, std::align_val_t alignment) {
    void* pointer = allocateAligned(static_cast<size_t>(alignment), size, kNew);
    if (pointer == nullptr) {
        throw std::bad_alloc();
    }
    return pointer;
}

void releaseQuietly(void* pointer) {
    // A held block is already overwritten and now belongs to the ring; the fill below is for
    // blocks freed at once.
    if (holdBack(pointer)) {
        return;
    }
    if (patterns) {
        std::memset(pointer, freedByte, malloc_usable_size(pointer));
    }
    __libc_free(pointer);
}

void release(void* pointer, Call call) {
    if (pointer == nullptr) {
        return;
    }
    // Reported first, while the block still has its contents.
    report(call, pointer, nullptr);
    releaseQuietly(pointer);
}

// While freed blocks are held back, a block that moves must leave its old place held too.
void* reallocate(void* pointer, size_t size) {
    // glibc may grow a block in place or free the old one itself, which is fine only while nothing
    // is to be held.
    if (pointer == nullptr || size == 0 || !holding()) {
        return __libc_realloc(pointer, size);
    }
    void* moved = __libc_malloc(size);
    // As realloc requires, the old block stays valid when there is no memory for the new one.
    if (moved == nullptr) {
        return nullptr;
    }
    // Copies the smaller of the two sizes: 24 usable bytes moved to 100 copy 24, moved to 10 copy
    // 10.
    const size_t kept = malloc_usable_size(pointer);
    std::memcpy(moved, pointer, kept < size ? kept : size);
    releaseQuietly(pointer);
    return moved;
}

}  // namespace

const char* callName(Call call) {
    static const char* const kNames[kCalls] = {
        "malloc",       "calloc",          "realloc",           "free",
        "operator new", "operator delete", "pthread_mutex_lock"};
    return call >= 0 && call < kCalls ? kNames[call] : "?";
}

// Applies to the calling thread only. The previous watcher is returned so that the caller can put
// it back; null ends the watching.
Watcher* watch(Watcher* next) {
    Watcher* before = watcher;
    watcher = next;
    return before;
}

void setPatterns(uint8_t fresh, uint8_t freed, bool on) {
    freshByte = fresh;
    freedByte = freed;
    patterns = on;
}

uint8_t freshPattern() {
    return freshByte;
}

uint8_t freedPattern() {
    return freedByte;
}

// A limit of 0 blocks turns holding off, and both limits being 0 makes the last call empty the
// ring. Lowered limits take effect at once, oldest blocks first.
void holdFreedBlocks(size_t blocks, size_t bytes) {
    HeldLock lock;
    held.mostBlocks = blocks < Held::kMost ? blocks : Held::kMost;
    held.mostBytes = blocks == 0 ? 0 : bytes;
    handBackOverflow();
}

}  // namespace hooks

using hooks::Call;

extern "C" void* malloc(size_t size) noexcept {
    return hooks::allocate(size, hooks::kMalloc);
}

// No fresh pattern here, because calloc promises zeroed memory.
extern "C" void* calloc(size_t count, size_t size) noexcept {
    void* pointer = __libc_calloc(count, size);
    hooks::report(hooks::kCalloc, nullptr, pointer);
    return pointer;
}

extern "C" void* realloc(void* pointer, size_t size) noexcept {
    void* moved = hooks::reallocate(pointer, size);
    // A failed realloc released nothing, so both pointers are null and nothing is reported. With
    // size 0 the old pointer counts as released even though the result may be null. The report
    // comes after the move, so the old block may already be gone.
    hooks::report(hooks::kRealloc, moved != nullptr || size == 0 ? pointer : nullptr, moved);
    return moved;
}

extern "C" void* memalign(size_t alignment, size_t size) noexcept {
    return hooks::allocateAligned(alignment, size, hooks::kMalloc);
}

extern "C" void* aligned_alloc(size_t alignment, size_t size) noexcept {
    return memalign(alignment, size);
}

// Failure is told by the return value, and `result` is then left as it was.
extern "C" int posix_memalign(void** result, size_t alignment, size_t size) noexcept {
    void* pointer = memalign(alignment, size);
    if (pointer == nullptr) {
        return ENOMEM;
    }
    *result = pointer;
    return 0;
}

extern "C" void free(void* pointer) noexcept {
    hooks::release(pointer, hooks::kFree);
}

extern "C" int pthread_mutex_lock(pthread_mutex_t* mutex) {
    // The mutex is passed as the released pointer, since a report with two nulls would be dropped.
    // It is reported before the wait for the lock begins.
    hooks::report(hooks::kMutexLock, mutex, nullptr);
    return realMutexLock(mutex);
}

void* operator new(size_t size) {
    return hooks::allocateOrThrow(size);
}
void* operator new[](size_t size) {
    return hooks::allocateOrThrow(size);
}
// The nothrow forms hand back null where the others throw.
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    return hooks::allocate(size, hooks::kNew);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
    return hooks::allocate(size, hooks::kNew);
}
void* operator new(size_t size, std::align_val_t alignment) {
    return hooks::allocateAlignedOrThrow(size, alignment);
}
void* operator new[](size_t size, std::align_val_t alignment) {
    return hooks::allocateAlignedOrThrow(size, alignment);
}
void* operator new(size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return hooks::allocateAligned(static_cast<size_t>(alignment), size, hooks::kNew);
}
void* operator new[](size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return hooks::allocateAligned(static_cast<size_t>(alignment), size, hooks::kNew);
}

// The delete forms all end in the same release. Size and alignment are ignored, since glibc's free
// needs only the pointer, for aligned blocks too.
void operator delete(void* pointer) noexcept {
    hooks::release(pointer, hooks::kDelete);
}
void operator delete[](void* pointer) noexcept {
    hooks::release(pointer, hooks::kDelete);
}
void operator delete(void* pointer, size_t) noexcept {
    hooks::release(pointer, hooks::kDelete);
}
void operator delete[](void* pointer, size_t) noexcept {
    hooks::release(pointer, hooks::kDelete);
}
void operator delete(void* pointer, const std::nothrow_t&) noexcept {
    hooks::release(pointer, hooks::kDelete);
}
void operator delete[](void* pointer, const std::nothrow_t&) noexcept {
    hooks::release(pointer, hooks::kDelete);
}
void operator delete(void* pointer, std::align_val_t) noexcept {
    hooks::release(pointer, hooks::kDelete);
}
void operator delete[](void* pointer, std::align_val_t) noexcept {
    hooks::release(pointer, hooks::kDelete);
}
void operator delete(void* pointer, size_t, std::align_val_t) noexcept {
    hooks::release(pointer, hooks::kDelete);
}
void operator delete[](void* pointer, size_t, std::align_val_t) noexcept {
    hooks::release(pointer, hooks::kDelete);
}
void operator delete(void* pointer, std::align_val_t, const std::nothrow_t&) noexcept {
    hooks::release(pointer, hooks::kDelete);
}
void operator delete[](void* pointer, std::align_val_t, const std::nothrow_t&) noexcept {
    hooks::release(pointer, hooks::kDelete);
}
