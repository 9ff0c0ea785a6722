#include "host/sample_block.h"

#include <cstring>

namespace host {

namespace {

void storeBits(float* sample, uint32_t bits) {
    std::memcpy(sample, &bits, sizeof bits);
}

}  // namespace

SampleBlock::SampleBlock(int32_t samples, int32_t guardSamples, int32_t capacity)
    : samples_(samples > 0 ? samples : 0),
      guard_(guardSamples > 0 ? guardSamples : 0),
      capacity_(capacity > samples_ ? capacity : samples_) {
    const int32_t total = capacity_ + guard_;
    if (total > 0) {
        storage_.reset(new float[static_cast<uint32_t>(total)]);
        resize(samples_);
    }
}

bool SampleBlock::resize(int32_t samples) {
    samples = samples > 0 ? samples : 0;
    if (samples > capacity_) {
        return false;
    }
    samples_ = samples;
    // Zero everywhere (the bits of 0.0f), then the guard: one pass of memset rather than a test
    // per sample, which costs much where every comparison is traced (the fuzzers).
    std::memset(storage_.get(), 0, sizeof(float) * static_cast<uint32_t>(capacity_ + guard_));
    for (int32_t i = samples_; i < samples_ + guard_; ++i) {
        storeBits(&storage_[i], kGuardBits);
    }
    return true;
}

void SampleBlock::fillBits(uint32_t bits) {
    for (int32_t i = 0; i < samples_; ++i) {
        storeBits(&storage_[i], bits);
    }
}

uint32_t SampleBlock::bitsAt(int32_t sample) const {
    uint32_t bits;
    std::memcpy(&bits, &storage_[sample], sizeof bits);
    return bits;
}

bool SampleBlock::guardIntact() const {
    for (int32_t i = samples_; i < samples_ + guard_; ++i) {
        if (bitsAt(i) != kGuardBits) {
            return false;
        }
    }
    return true;
}

}  // namespace host
