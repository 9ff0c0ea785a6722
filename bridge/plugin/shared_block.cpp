#include "bridge/plugin/shared_block.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

namespace bridge::plugin {

namespace {

constexpr unsigned kSeals = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL;

std::string failure(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

// The calling thread's kernel id without a system call: glibc makes a thread's CPU-time clock
// id from the id it keeps (the kernel's encoding, ~tid << 3 | CPUCLOCK_PERTHREAD_MASK |
// CPUCLOCK_SCHED), reading only the thread's own record. 0 when it cannot.
uint32_t ownThreadId() {
    clockid_t clock = 0;
    if (pthread_getcpuclockid(pthread_self(), &clock) != 0 || (clock & 7) != 6) {
        return 0;
    }
    const int32_t id = ~(static_cast<int32_t>(clock) >> 3);
    return id > 0 ? static_cast<uint32_t>(id) : 0;
}

}  // namespace

std::unique_ptr<SharedBlock> SharedBlock::create(std::string* error) {
    std::unique_ptr<SharedBlock> block(new SharedBlock());
    const int made = memfd_create("modhost-lv2", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (made < 0) {
        *error = failure("memfd_create");
        return nullptr;
    }
    block->fd_ = fcntl(made, F_DUPFD_CLOEXEC, kLowestHandedOver);
    close(made);
    if (block->fd_ < 0) {
        *error = failure("fcntl");
        return nullptr;
    }
    if (ftruncate(block->fd_, sizeof(BridgeMemory)) != 0) {
        *error = failure("ftruncate");
        return nullptr;
    }
    if (fcntl(block->fd_, F_ADD_SEALS, kSeals) != 0) {
        *error = failure("sealing the shared memory");
        return nullptr;
    }
    void* mapped = mmap(nullptr, sizeof(BridgeMemory), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_POPULATE, block->fd_, 0);
    if (mapped == MAP_FAILED) {
        *error = failure("mmap");
        return nullptr;
    }
    block->memory_ = static_cast<BridgeMemory*>(mapped);
    block->reset(0);
    return block;
}

bool SharedBlock::lockTouched(uint32_t signalOutputs, uint32_t signalInputs, uint32_t blockFrames) {
    // Locked, the real-time thread never waits for a page. All or nothing: a part that could not
    // be locked is unlocked again, the host's limit left for what else it locks.
    const size_t row = (blockFrames < kBlockFrames ? blockFrames : kBlockFrames) * sizeof(float);
    bool locked = mlock(memory_, offsetof(BridgeMemory, outputs)) == 0;
    for (uint32_t o = 0; locked && o < signalOutputs && o < kMaxSignalOutputs; ++o) {
        locked = mlock(memory_->outputs[o], row) == 0;
    }
    for (uint32_t i = 0; locked && i < signalInputs && i < kMaxSignalInputs; ++i) {
        locked = mlock(memory_->inputs[i], row) == 0;
    }
    if (!locked) {
        munlock(memory_, sizeof(BridgeMemory));
    }
    locked_ = locked;
    return locked_;
}

SharedBlock::~SharedBlock() {
    if (memory_ != nullptr) {
        munmap(memory_, sizeof(BridgeMemory));
    }
    if (fd_ >= 0) {
        close(fd_);
    }
}

void SharedBlock::reset(int32_t hostPriority) {
    BridgeMemory* m = memory_;
    // Stamped anew for each helper: the one before may have written anything there.
    m->header.magic = kMemoryMagic;
    m->header.version = kMemoryVersion;
    m->header.size = sizeof(BridgeMemory);
    __atomic_store_n(&m->header.state, static_cast<uint32_t>(kHelperStarting), __ATOMIC_SEQ_CST);
    m->header.message[0] = '\0';
    __atomic_store_n(&m->header.missedPieces, 0U, __ATOMIC_RELAXED);
    __atomic_store_n(&m->header.hostPriority, hostPriority, __ATOMIC_RELAXED);
    __atomic_store_n(&m->header.hostThread, processThread_.load(std::memory_order_acquire),
                     __ATOMIC_SEQ_CST);
    __atomic_store_n(&m->request.value, 0U, __ATOMIC_SEQ_CST);
    __atomic_store_n(&m->request.sleeping, 0U, __ATOMIC_SEQ_CST);
    __atomic_store_n(&m->reply.value, 0U, __ATOMIC_SEQ_CST);
    __atomic_store_n(&m->reply.sleeping, 0U, __ATOMIC_SEQ_CST);
}

void SharedBlock::noteProcessThread() {
    // A restart (which reads the noted id) is only ever asked from a run() after this one.
    if (processThread_.load(std::memory_order_relaxed) != 0) {
        return;
    }
    const uint32_t id = ownThreadId();
    if (id == 0) {
        return;
    }
    processThread_.store(id, std::memory_order_release);
    __atomic_store_n(&memory_->header.hostThread, id, __ATOMIC_SEQ_CST);
    syscall(SYS_futex, &memory_->header.hostThread, FUTEX_WAKE, 1, nullptr, nullptr, 0);
}

}  // namespace bridge::plugin
