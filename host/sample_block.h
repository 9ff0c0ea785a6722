// SampleBlock: a block of float samples that the host owns and a module writes into.
#ifndef HOST_SAMPLE_BLOCK_H
#define HOST_SAMPLE_BLOCK_H

#include <climits>
#include <cstdint>
#include <memory>

namespace host {

// One heap allocation of guard + capacity + guard floats (the capacity is the block's size unless
// more is asked for). The guards before and after the block hold a pattern no module computes, so
// that a write outside the block shows; with a guard of 0 and no extra capacity the allocation is
// the block alone, for AddressSanitizer to see an overrun.
class SampleBlock {
  public:
    // A signalling NaN with a payload that arithmetic never produces.
    static constexpr uint32_t kGuardBits = 0x7FA5A5A5u;

    // `capacity` (when larger than `samples`) leaves room for resize to grow the block in place.
    SampleBlock(int32_t samples, int32_t guardSamples, int32_t capacity = 0);

    // Re-sizes the block without moving it, for a module that keeps its address: every sample
    // reads 0 again (or, with `keepSamples`, those both sizes share keep what the module left
    // there) and the guard moves to the new end. False, changing nothing, past the capacity.
    bool resize(int32_t samples, bool keepSamples = false);
    int32_t capacity() const { return capacity_; }

    // Null when the block and its guards are empty.
    float* data();
    const float* data() const;
    int32_t samples() const { return samples_; }
    int32_t guardSamples() const { return guard_; }

    // Sets every sample of the block (not the guard) to the float with these bits.
    void fillBits(uint32_t bits);
    // From -guardSamples() (the guard before the block) to samples() + guardSamples() - 1.
    uint32_t bitsAt(int32_t sample) const;
    static constexpr int32_t kNoGuardWritten = INT32_MIN;
    // The first guard sample, before or after the block, that no longer holds kGuardBits, or
    // kNoGuardWritten.
    int32_t firstGuardWritten() const;
    // For a block filled with kGuardBits (poisoned) when the host let it go: the first sample,
    // its guards included, that holds anything else, or kNoGuardWritten.
    int32_t firstUnpoisoned() const;
    // True while every guard sample still holds kGuardBits.
    bool guardIntact() const;

  private:
    // The first sample from `from` up to `to` (excluded) that does not hold `bits`.
    int32_t firstNotHolding(uint32_t bits, int32_t from, int32_t to) const;

    std::unique_ptr<float[]> storage_;
    int32_t samples_;
    int32_t guard_;
    int32_t capacity_;
};

}  // namespace host

#endif
