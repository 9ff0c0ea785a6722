/*
 * Finds changes by comparing each sample's bits with the last ones seen for that output, which
 * carry over from one period to the next. reset() must come first: it gives last_ its size, and
 * scan() visits that many outputs without allocating.
 */
#include "tools/modhost/live/output_changes.h"

#include <cstring>

namespace modhost::live {

namespace {

uint32_t bitsOf(float value) {
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

}  // namespace

void OutputChanges::reset(const std::vector<const float*>& blocks) {
    last_.assign(blocks.size(), bitsOf(0.0f));
    for (size_t o = 0; o < blocks.size(); ++o) {
        if (blocks[o] != nullptr) {
            last_[o] = bitsOf(blocks[o][0]);
        }
    }
}

size_t OutputChanges::scan(int32_t blockStart, const float* const* blocks, uint32_t frames) {
    size_t found = 0;
    for (uint32_t s = 0; s < frames; ++s) {
        for (size_t o = 0; o < last_.size(); ++o) {
            if (blocks[o] == nullptr) {
                continue;
            }
            const uint32_t bits = bitsOf(blocks[o][s]);
            if (bits == last_[o]) {
                continue;
            }
            // Updated even when the ring is full, so a dropped change is not found again at the
            // next sample.
            last_[o] = bits;
            ++found;
            // Added as unsigned so that the clock wraps: 2147483647 plus 1 gives -2147483648.
            const OutputChange change{static_cast<int32_t>(static_cast<uint32_t>(blockStart) + s),
                                      static_cast<int32_t>(o), blocks[o][s]};
            if (!ring_.push(change)) {
                ++dropped_;
            }
        }
    }
    return found;
}

}  // namespace modhost::live
