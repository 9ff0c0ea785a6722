/*
 * Lays out one allocation as guard, block, guard, and finds stray writes by comparing bits. data()
 * points just past the front guard, so index -1 is a guard sample. Resizing leaves the front guard
 * alone and rewrites the one at the end. Comparisons use raw bits because a NaN never equals
 * itself as a float.
 */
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
    const int32_t total = guard_ + capacity_ + guard_;
    if (total > 0) {
        storage_.reset(new float[static_cast<uint32_t>(total)]);
        // The front guard is written only here; resize starts at the block.
        for (int32_t i = 0; i < guard_; ++i) {
            storeBits(&storage_[i], kGuardBits);
        }
        resize(samples_);
    }
}

float* SampleBlock::data() {
    return storage_ != nullptr ? storage_.get() + guard_ : nullptr;
}

const float* SampleBlock::data() const {
    return storage_ != nullptr ? storage_.get() + guard_ : nullptr;
}

bool SampleBlock::resize(int32_t samples, bool keepSamples) {
    samples = samples > 0 ? samples : 0;
    if (samples > capacity_) {
        return false;
    }
    // Growing from 4 to 6 samples with `keepSamples`, capacity 8 and guard 2 clears indices 4 to
    // 9, then puts the guard at 6 and 7.
    const int32_t kept = keepSamples ? (samples < samples_ ? samples : samples_) : 0;
    samples_ = samples;
    float* block = data();
    // Zero everywhere (the bits of 0.0f), then the guard: one pass of memset rather than a test
    // per sample, which costs much where every comparison is traced (the fuzzers).
    std::memset(block + kept, 0, sizeof(float) * static_cast<uint32_t>(capacity_ + guard_ - kept));
    for (int32_t i = samples_; i < samples_ + guard_; ++i) {
        storeBits(&block[i], kGuardBits);
    }
    return true;
}

void SampleBlock::fillBits(uint32_t bits) {
    float* block = data();
    for (int32_t i = 0; i < samples_; ++i) {
        storeBits(&block[i], bits);
    }
}

uint32_t SampleBlock::bitsAt(int32_t sample) const {
    uint32_t bits;
    std::memcpy(&bits, &data()[sample], sizeof bits);
    return bits;
}

int32_t SampleBlock::firstNotHolding(uint32_t bits, int32_t from, int32_t to) const {
    const float* block = data();
    for (int32_t i = from; i < to; ++i) {
        uint32_t held;
        std::memcpy(&held, &block[i], sizeof held);
        if (held != bits) {
            return i;
        }
    }
    return kNoGuardWritten;
}

int32_t SampleBlock::firstGuardWritten() const {
    const int32_t before = firstNotHolding(kGuardBits, -guard_, 0);
    // The front guard is searched first, so damage on both sides reports the negative index.
    return before != kNoGuardWritten ? before
                                     : firstNotHolding(kGuardBits, samples_, samples_ + guard_);
}

int32_t SampleBlock::firstUnpoisoned() const {
    // Spare capacity beyond the end guard is not examined.
    return firstNotHolding(kGuardBits, -guard_, samples_ + guard_);
}

bool SampleBlock::guardIntact() const {
    return firstGuardWritten() == kNoGuardWritten;
}

}  // namespace host
