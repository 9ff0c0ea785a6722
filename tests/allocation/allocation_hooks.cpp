#include "tests/allocation/allocation_hooks.h"

#include <malloc.h>

#include <cerrno>
#include <cstdlib>
#include <new>

// glibc's own allocator under its internal names: the hooks count, then hand over to it.
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* pointer, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* pointer);
}

namespace allocation {

namespace {

// Per thread, so that a count covers what one thread does (the modules and the test run on one;
// a live host's real-time thread is watched alone). Initial-exec thread-local words are plain
// memory that needs no allocation and no constructor, so the hooks work before any has run.
__attribute__((tls_model("initial-exec"))) thread_local bool counting = false;
__attribute__((tls_model("initial-exec"))) thread_local Counts counts;

void noteAllocation(const void* pointer) {
    if (counting && pointer != nullptr) {
        ++counts.allocations;
    }
}

void noteRelease(const void* pointer) {
    if (counting && pointer != nullptr) {
        ++counts.releases;
    }
}

void* allocate(size_t size) {
    void* pointer = __libc_malloc(size == 0 ? 1 : size);
    noteAllocation(pointer);
    return pointer;
}

void* allocateAligned(size_t size, std::align_val_t alignment) {
    void* pointer = __libc_memalign(static_cast<size_t>(alignment), size == 0 ? 1 : size);
    noteAllocation(pointer);
    return pointer;
}

void* allocateOrThrow(size_t size) {
    void* pointer = allocate(size);
    if (pointer == nullptr) {
        throw std::bad_alloc();
    }
    return pointer;
}

void* allocateAlignedOrThrow(size_t size, std::align_val_t alignment) {
    void* pointer = allocateAligned(size, alignment);
    if (pointer == nullptr) {
        throw std::bad_alloc();
    }
    return pointer;
}

void release(void* pointer) {
    noteRelease(pointer);
    __libc_free(pointer);
}

}  // namespace

void startCounting() {
    counts = Counts{};
    counting = true;
}

Counts stopCounting() {
    counting = false;
    return counts;
}

}  // namespace allocation

using allocation::allocate;
using allocation::allocateAligned;
using allocation::allocateAlignedOrThrow;
using allocation::allocateOrThrow;
using allocation::release;

extern "C" void* malloc(size_t size) noexcept {
    void* pointer = __libc_malloc(size);
    allocation::noteAllocation(pointer);
    return pointer;
}

extern "C" void* calloc(size_t count, size_t size) noexcept {
    void* pointer = __libc_calloc(count, size);
    allocation::noteAllocation(pointer);
    return pointer;
}

extern "C" void* realloc(void* pointer, size_t size) noexcept {
    void* moved = __libc_realloc(pointer, size);
    if (moved != nullptr || size == 0) {
        allocation::noteRelease(pointer);
    }
    allocation::noteAllocation(moved);
    return moved;
}

extern "C" void* memalign(size_t alignment, size_t size) noexcept {
    void* pointer = __libc_memalign(alignment, size);
    allocation::noteAllocation(pointer);
    return pointer;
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
    release(pointer);
}

void* operator new(size_t size) {
    return allocateOrThrow(size);
}
void* operator new[](size_t size) {
    return allocateOrThrow(size);
}
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    return allocate(size);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
    return allocate(size);
}
void* operator new(size_t size, std::align_val_t alignment) {
    return allocateAlignedOrThrow(size, alignment);
}
void* operator new[](size_t size, std::align_val_t alignment) {
    return allocateAlignedOrThrow(size, alignment);
}
void* operator new(size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return allocateAligned(size, alignment);
}
void* operator new[](size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return allocateAligned(size, alignment);
}

void operator delete(void* pointer) noexcept {
    release(pointer);
}
void operator delete[](void* pointer) noexcept {
    release(pointer);
}
void operator delete(void* pointer, size_t) noexcept {
    release(pointer);
}
void operator delete[](void* pointer, size_t) noexcept {
    release(pointer);
}
void operator delete(void* pointer, const std::nothrow_t&) noexcept {
    release(pointer);
}
void operator delete[](void* pointer, const std::nothrow_t&) noexcept {
    release(pointer);
}
void operator delete(void* pointer, std::align_val_t) noexcept {
    release(pointer);
}
void operator delete[](void* pointer, std::align_val_t) noexcept {
    release(pointer);
}
void operator delete(void* pointer, size_t, std::align_val_t) noexcept {
    release(pointer);
}
void operator delete[](void* pointer, size_t, std::align_val_t) noexcept {
    release(pointer);
}
void operator delete(void* pointer, std::align_val_t, const std::nothrow_t&) noexcept {
    release(pointer);
}
void operator delete[](void* pointer, std::align_val_t, const std::nothrow_t&) noexcept {
    release(pointer);
}
