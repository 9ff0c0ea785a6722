// The memory one instance shares with its helper: a memfd the size of BridgeMemory, mapped
// shared and locked where the limits allow, its header stamped for the helper to check.
#ifndef BRIDGE_PLUGIN_SHARED_BLOCK_H
#define BRIDGE_PLUGIN_SHARED_BLOCK_H

#include <memory>
#include <string>

#include "bridge/shared/bridge_memory.h"

namespace bridge::plugin {

class SharedBlock {
  public:
    // Null with a one-line `error` when the memory cannot be made.
    static std::unique_ptr<SharedBlock> create(std::string* error);
    ~SharedBlock();
    SharedBlock(const SharedBlock&) = delete;
    SharedBlock& operator=(const SharedBlock&) = delete;

    BridgeMemory* memory() const { return memory_; }
    // Close-on-exec, and above 4, so that a helper's dup2 onto 3 and 4 never meets it.
    int fd() const { return fd_; }
    bool locked() const { return locked_; }

    // For a helper about to start: its state "starting", both futex words back to 0.
    void reset();

  private:
    SharedBlock() = default;

    int fd_ = -1;
    BridgeMemory* memory_ = nullptr;
    bool locked_ = false;
};

}  // namespace bridge::plugin

#endif
