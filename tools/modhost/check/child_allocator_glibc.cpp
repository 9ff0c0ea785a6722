// The battery's allocator on glibc: malloc, calloc, realloc, free, the aligned allocators, every
// form of operator new and delete and pthread_mutex_lock, defined in the executable (which exports
// them) so that a module library loaded at run time binds to them. Each counts, fills, and hands
// over to glibc's own under its internal names.
#include <malloc.h>
#include <pthread.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "tools/modhost/check/child_allocator.h"

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* pointer, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* pointer);
// The mutex under the name glibc keeps for the old binaries that call it so.
int realMutexLock(pthread_mutex_t* mutex);
__asm__(".symver realMutexLock,__pthread_mutex_lock@GLIBC_2.0");
}

namespace modhost::check::allocator {

namespace {

// Plain words: the hooks run before any constructor. Each thread counts for itself.
thread_local Counts* counting = nullptr;
bool patterns = true;
uint8_t freshByte = 0xA5;
uint8_t freedByte = 0xDD;

void note(Entry entry, const void* pointer) {
    if (counting != nullptr && pointer != nullptr) {
        ++counting->calls[entry];
    }
}

void* allocate(size_t size, Entry entry) {
    void* pointer = __libc_malloc(size == 0 ? 1 : size);
    if (pointer != nullptr && patterns) {
        std::memset(pointer, freshByte, size);
    }
    note(entry, pointer);
    return pointer;
}

void* allocateAligned(size_t alignment, size_t size, Entry entry) {
    void* pointer = __libc_memalign(alignment, size == 0 ? 1 : size);
    if (pointer != nullptr && patterns) {
        std::memset(pointer, freshByte, size);
    }
    note(entry, pointer);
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

void release(void* pointer, Entry entry) {
    if (pointer == nullptr) {
        return;
    }
    note(entry, pointer);
    if (patterns) {
        std::memset(pointer, freedByte, malloc_usable_size(pointer));
    }
    __libc_free(pointer);
}

}  // namespace

bool available() {
    return true;
}

Counting::Counting() : outer_(counting) {
    counting = &counts_;
}

Counting::~Counting() {
    counting = outer_;
}

Paused::Paused() : outer_(counting) {
    counting = nullptr;
}

Paused::~Paused() {
    counting = outer_;
}

void setPatterns(uint8_t fresh, uint8_t freed, bool on) {
    freshByte = fresh;
    freedByte = freed;
    patterns = on;
}

}  // namespace modhost::check::allocator

namespace allocator = modhost::check::allocator;

extern "C" void* malloc(size_t size) noexcept {
    return allocator::allocate(size, allocator::kMalloc);
}

extern "C" void* calloc(size_t count, size_t size) noexcept {
    void* pointer = __libc_calloc(count, size);
    allocator::note(allocator::kCalloc, pointer);
    return pointer;
}

extern "C" void* realloc(void* pointer, size_t size) noexcept {
    void* moved = __libc_realloc(pointer, size);
    allocator::note(allocator::kRealloc, pointer != nullptr ? pointer : moved);
    return moved;
}

extern "C" void* memalign(size_t alignment, size_t size) noexcept {
    return allocator::allocateAligned(alignment, size, allocator::kMalloc);
}

extern "C" void* aligned_alloc(size_t alignment, size_t size) noexcept {
    return memalign(alignment, size);
}

extern "C" int posix_memalign(void** result, size_t alignment, size_t size) noexcept {
    void* pointer = memalign(alignment, size);
    if (pointer == nullptr) {
        return ENOMEM;
    }
    *result = pointer;
    return 0;
}

extern "C" void free(void* pointer) noexcept {
    allocator::release(pointer, allocator::kFree);
}

extern "C" int pthread_mutex_lock(pthread_mutex_t* mutex) {
    allocator::note(allocator::kMutexLock, mutex);
    return realMutexLock(mutex);
}

void* operator new(size_t size) {
    return allocator::allocateOrThrow(size);
}
void* operator new[](size_t size) {
    return allocator::allocateOrThrow(size);
}
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    return allocator::allocate(size, allocator::kNew);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
    return allocator::allocate(size, allocator::kNew);
}
void* operator new(size_t size, std::align_val_t alignment) {
    return allocator::allocateAlignedOrThrow(size, alignment);
}
void* operator new[](size_t size, std::align_val_t alignment) {
    return allocator::allocateAlignedOrThrow(size, alignment);
}
void* operator new(size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return allocator::allocateAligned(static_cast<size_t>(alignment), size, allocator::kNew);
}
void* operator new[](size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return allocator::allocateAligned(static_cast<size_t>(alignment), size, allocator::kNew);
}

void operator delete(void* pointer) noexcept {
    allocator::release(pointer, allocator::kDelete);
}
void operator delete[](void* pointer) noexcept {
    allocator::release(pointer, allocator::kDelete);
}
void operator delete(void* pointer, size_t) noexcept {
    allocator::release(pointer, allocator::kDelete);
}
void operator delete[](void* pointer, size_t) noexcept {
    allocator::release(pointer, allocator::kDelete);
}
void operator delete(void* pointer, const std::nothrow_t&) noexcept {
    allocator::release(pointer, allocator::kDelete);
}
void operator delete[](void* pointer, const std::nothrow_t&) noexcept {
    allocator::release(pointer, allocator::kDelete);
}
void operator delete(void* pointer, std::align_val_t) noexcept {
    allocator::release(pointer, allocator::kDelete);
}
void operator delete[](void* pointer, std::align_val_t) noexcept {
    allocator::release(pointer, allocator::kDelete);
}
void operator delete(void* pointer, size_t, std::align_val_t) noexcept {
    allocator::release(pointer, allocator::kDelete);
}
void operator delete[](void* pointer, size_t, std::align_val_t) noexcept {
    allocator::release(pointer, allocator::kDelete);
}
void operator delete(void* pointer, std::align_val_t, const std::nothrow_t&) noexcept {
    allocator::release(pointer, allocator::kDelete);
}
void operator delete[](void* pointer, std::align_val_t, const std::nothrow_t&) noexcept {
    allocator::release(pointer, allocator::kDelete);
}
