/*
 * Makes the memory in steps: descriptor, size, mapping, lock, header. The object owns each piece
 * as soon as it exists, so an early return lets the destructor undo just what was done. The stamp
 * is written once, while reset() runs again before each helper.
 */
#include "bridge/plugin/shared_block.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace bridge::plugin {

namespace {

// Descriptors 3 and 4 are where the helper's copies go.
constexpr int kLowestKept = 5;

std::string failure(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

}  // namespace

std::unique_ptr<SharedBlock> SharedBlock::create(std::string* error) {
    std::unique_ptr<SharedBlock> block(new SharedBlock());
    const int made = memfd_create("modhost-lv2", MFD_CLOEXEC);
    if (made < 0) {
        *error = failure("memfd_create");
        return nullptr;
    }
    // A memfd made as 3 moves to 5 or above here, and the first descriptor is closed.
    block->fd_ = fcntl(made, F_DUPFD_CLOEXEC, kLowestKept);
    close(made);
    if (block->fd_ < 0) {
        *error = failure("fcntl");
        return nullptr;
    }
    // A new memfd is empty, and touching a mapped page past its end raises SIGBUS. Growing it also
    // fills it with zeros.
    if (ftruncate(block->fd_, sizeof(BridgeMemory)) != 0) {
        *error = failure("ftruncate");
        return nullptr;
    }
    void* mapped = mmap(nullptr, sizeof(BridgeMemory), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_POPULATE, block->fd_, 0);
    if (mapped == MAP_FAILED) {
        *error = failure("mmap");
        return nullptr;
    }
    block->memory_ = static_cast<BridgeMemory*>(mapped);
    // Locked, the real-time thread never waits for a page; without the limit for it, the pages
    // stay populated all the same.
    block->locked_ = mlock(mapped, sizeof(BridgeMemory)) == 0;
    BridgeHeader& header = block->memory_->header;
    header.magic = kMemoryMagic;
    header.version = kMemoryVersion;
    header.size = sizeof(BridgeMemory);
    block->reset();
    return block;
}

SharedBlock::~SharedBlock() {
    if (memory_ != nullptr) {
        munmap(memory_, sizeof(BridgeMemory));
    }
    if (fd_ >= 0) {
        close(fd_);
    }
}

// Call it only while no helper runs, as it writes words the helper owns. A "ready" left by the
// last helper would end awaitStart() at once. With request and reply both 0, no piece is pending.
// The counts and samples keep their old contents; the counts mean nothing until the next "ready".
void SharedBlock::reset() {
    BridgeMemory* m = memory_;
    __atomic_store_n(&m->header.state, static_cast<uint32_t>(kHelperStarting), __ATOMIC_SEQ_CST);
    m->header.message[0] = '\0';
    __atomic_store_n(&m->header.missedPieces, 0U, __ATOMIC_RELAXED);
    __atomic_store_n(&m->request.value, 0U, __ATOMIC_SEQ_CST);
    __atomic_store_n(&m->request.sleeping, 0U, __ATOMIC_SEQ_CST);
    __atomic_store_n(&m->reply.value, 0U, __ATOMIC_SEQ_CST);
    __atomic_store_n(&m->reply.sleeping, 0U, __ATOMIC_SEQ_CST);
}

}  // namespace bridge::plugin
