// The memory one instance shares with its helper: a memfd the size of BridgeMemory, sealed at
// that size, mapped shared and populated, its header stamped for the helper to check; of it the
// host locks what its run() touches (lockTouched), where its limit allows.
#ifndef BRIDGE_PLUGIN_SHARED_BLOCK_H
#define BRIDGE_PLUGIN_SHARED_BLOCK_H

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "bridge/shared/bridge_memory.h"

namespace bridge::plugin {

// Descriptors 0 to 5 are the helper's own (bridge/helper/README.md): every descriptor the
// plug-in hands over is above them, so that the spawn's dup2 onto them never meets one.
constexpr int kLowestHandedOver = 6;

class SharedBlock {
  public:
    // Null with a one-line `error` when the memory cannot be made.
    static std::unique_ptr<SharedBlock> create(std::string* error);
    ~SharedBlock();
    SharedBlock(const SharedBlock&) = delete;
    SharedBlock& operator=(const SharedBlock&) = delete;

    BridgeMemory* memory() const { return memory_; }
    // Close-on-exec and at kLowestHandedOver or above. Sealed: neither side can shrink or grow
    // the memory (a shrink would take pages the host has mapped from under it), nor add seals.
    int fd() const { return fd_; }
    // True once lockTouched() has locked its part.
    bool locked() const { return locked_; }

    // Locks what run() touches for a module of `signalOutputs` and `signalInputs`, pieces of at
    // most `blockFrames`: the header, the two words and the piece (66 KB), and the first
    // `blockFrames` samples of each of those rows (the decoder at 1024 frames: 104 KB of the
    // 1.38 MB). Every lock counts against the host's RLIMIT_MEMLOCK (often 8 MB for all its
    // plug-ins); past it nothing is locked and nothing else changes: the pages stay populated,
    // and locked through the helper's mapping where the helper's own limit allowed it.
    bool lockTouched(uint32_t signalOutputs, uint32_t signalInputs, uint32_t blockFrames);

    // For a helper about to start: the header stamped (magic, version, size), its state
    // "starting", both futex words back to 0, the host thread noted so far and `hostPriority`;
    // whatever the helper before wrote there is gone.
    void reset(int32_t hostPriority);

    // Real-time (the top of run()): on the first call, the calling thread's kernel id into the
    // header, and a wake for the helper waiting on it; nothing but one load after that. No
    // system call but that one FUTEX_WAKE.
    void noteProcessThread();

  private:
    SharedBlock() = default;

    int fd_ = -1;
    BridgeMemory* memory_ = nullptr;
    bool locked_ = false;
    // The thread id noted by the first run(), kept for the helpers started after it.
    std::atomic<uint32_t> processThread_{0};
};

}  // namespace bridge::plugin

#endif
