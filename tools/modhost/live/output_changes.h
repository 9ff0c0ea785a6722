// OutputChanges: what --print-outputs prints. The real-time thread finds, in each period, every
// sample at which an output's value differs from the sample before it, and hands each change to
// the printing thread through a lock-free ring of fixed room; what finds no room is counted.
#ifndef TOOLS_MODHOST_LIVE_OUTPUT_CHANGES_H
#define TOOLS_MODHOST_LIVE_OUTPUT_CHANGES_H

#include <atomic>
#include <cstdint>
#include <vector>

#include "tools/modhost/live/setting_queue.h"

namespace modhost::live {

struct OutputChange {
    int32_t clock;
    int32_t output;
    float value;
};

class OutputChanges {
  public:
    static constexpr size_t kCapacity = 16384;

    // Before the run: each output's value before its first period (0 without a block).
    void reset(const std::vector<const float*>& blocks);
    // Real-time: the period's blocks (one per output, null for none), starting at `blockStart`.
    // Changes go in clock order, outputs in order within one sample; the count found.
    size_t scan(int32_t blockStart, const float* const* blocks, uint32_t frames);
    // The printing thread's side.
    bool pop(OutputChange* change) { return ring_.pop(change); }
    // Real-time: whether the ring is half full, when the printing thread must not wait longer.
    bool filling() const { return ring_.size() >= kCapacity / 2; }
    uint64_t dropped() const { return dropped_.load(); }

  private:
    SpscQueue<OutputChange, kCapacity> ring_;
    // Each output's last value, as bits: a NaN equals itself, and -0 differs from 0.
    std::vector<uint32_t> last_;
    std::atomic<uint64_t> dropped_{0};
};

}  // namespace modhost::live

#endif
