/*
 * Keeps a fixed list of replaced blocks and looks through it for one whose poison has changed.
 * listOldBlock notes a block's address and sizes, forgetOldBlocks frees the slots of an owner, and
 * describeOldBlockWrite compares the memory itself with the poison. The samples are not copied, so
 * a block's memory has to stay readable while it is listed.
 */
#include "tools/modhost/check/old_block_writes.h"

#include <cstdio>
#include <cstring>

#include "tools/modhost/check/memcheck.h"

namespace modhost::check {

namespace {

struct OldBlock {
    const void* owner;
    const float* data;
    int32_t samples;
    int32_t guard;
    int32_t pin;
};

// More than any test replaces; a block beyond is not listed.
constexpr size_t kMostListed = 1024;
// Static storage starts zeroed, so each slot begins free: a null owner marks a free one.
OldBlock listed[kMostListed];

// Gives the bits and not the float, since a NaN compares unequal even to itself.
uint32_t bitsAt(const OldBlock& block, int32_t i) {
    uint32_t bits;
    std::memcpy(&bits, &block.data[i], sizeof bits);
    return bits;
}

}  // namespace

void listOldBlock(const void* owner, int32_t pin, const host::SampleBlock& block) {
    for (OldBlock& slot : listed) {
        if (slot.owner == nullptr) {
            slot = {owner, block.data(), block.samples(), block.guardSamples(), pin};
            return;
        }
    }
}

void forgetOldBlocks(const void* owner) {
    for (OldBlock& slot : listed) {
        if (slot.owner == owner) {
            slot.owner = nullptr;
        }
    }
}

void describeOldBlockWrite(char* text, size_t size) {
    text[0] = '\0';
    for (const OldBlock& block : listed) {
        if (block.owner == nullptr || block.data == nullptr) {
            continue;
        }
        const int32_t end = block.samples + block.guard;
        // Negative indexes reach the guard in front of the data: 64 samples with a guard of 16 are
        // searched from -16 to 79.
        int32_t written = -block.guard;
        while (written < end && bitsAt(block, written) == host::SampleBlock::kGuardBits) {
            ++written;
        }
        if (written == end) {
            continue;
        }
        // A changed last guard sample is taken as the sign that the writing ran on past the block.
        std::snprintf(text, size,
                      "; before it, the module wrote into the old %d-sample block of pin %d, which "
                      "the host had replaced by a new one (from sample %d%s): it writes through a "
                      "block address kept from before the block was replaced (%s)",
                      block.samples, block.pin, written,
                      bitsAt(block, end - 1) != host::SampleBlock::kGuardBits
                          ? " on past its end, into memory the host has handed out since"
                          : "",
                      kMemcheckHint);
        return;
    }
}

}  // namespace modhost::check
