// SampleBlock: a block of float samples that the host owns and a module writes into.
#ifndef HOST_SAMPLE_BLOCK_H
#define HOST_SAMPLE_BLOCK_H

#include <cstdint>
#include <memory>

namespace host {

// One heap allocation of exactly samples + guard floats. The guard after the block holds a
// pattern no module computes, so that a write past the block shows; with a guard of 0 the
// allocation ends with the block, for AddressSanitizer to see an overrun.
class SampleBlock {
  public:
    // A signalling NaN with a payload that arithmetic never produces.
    static constexpr uint32_t kGuardBits = 0x7FA5A5A5u;

    SampleBlock(int32_t samples, int32_t guardSamples);

    // Null when the block and its guard are empty.
    float* data() { return storage_.get(); }
    const float* data() const { return storage_.get(); }
    int32_t samples() const { return samples_; }
    int32_t guardSamples() const { return guard_; }

    // Sets every sample of the block (not the guard) to the float with these bits.
    void fillBits(uint32_t bits);
    uint32_t bitsAt(int32_t sample) const;
    // True while every guard sample still holds kGuardBits.
    bool guardIntact() const;

  private:
    std::unique_ptr<float[]> storage_;
    int32_t samples_;
    int32_t guard_;
};

}  // namespace host

#endif
