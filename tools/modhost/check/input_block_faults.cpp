/*
 * Keeps a fixed table of sample-input blocks and turns a faulting address into a sentence about
 * the block it hit. While a test runs, the listing functions move entries between states, keyed by
 * owner and pin: a replaced block turns from current to old, and an unconnected input has an entry
 * of its own beside its block's. After a crash the table is only read, and the text goes into the
 * caller's buffer. Forgetting an owner frees all its entries.
 */
#include "tools/modhost/check/input_block_faults.h"

#include <cstdio>
#include <cstring>

namespace modhost::check {

namespace {

// none must stay zero: the static table starts zeroed, which makes every slot free.
enum class Kind : int32_t { none, current, old, unconnected };

// Addresses are kept as integers to compare with the fault's, and the label is copied, cut to 79
// characters, so an entry does not depend on the lister's string.
struct Listed {
    Kind kind;
    const void* owner;
    int32_t pin;
    char label[80];
    uintptr_t data;
    int32_t samples;
    uintptr_t pagesStart;
    uintptr_t guardEnd;
};

// More than any test makes; a block beyond is not listed.
constexpr size_t kMostListed = 2048;
Listed listed[kMostListed];

// A read of an unconnected input's sample i faults at 4 i: the first pages hold no mapping.
constexpr uintptr_t kNullReach = 0x10000;

Listed* freeSlot() {
    for (Listed& slot : listed) {
        if (slot.kind == Kind::none) {
            return &slot;
        }
    }
    return nullptr;
}

void setLabel(Listed& slot, const char* label) {
    std::snprintf(slot.label, sizeof slot.label, "%s", label);
}

const char* verb(Access access) {
    return access == Access::write ? "writing" : access == Access::read ? "reading" : "reaching";
}

}  // namespace

void listInputBlock(const void* owner, int32_t pin, const char* label, const float* data,
                    int32_t samples, const char* pagesStart, const char* guardEnd) {
    // The replaced block turns old before a slot is sought, so this happens even when the table is
    // full and the new block goes unlisted.
    for (Listed& slot : listed) {
        if (slot.kind == Kind::current && slot.owner == owner && slot.pin == pin) {
            slot.kind = Kind::old;
        }
    }
    Listed* slot = freeSlot();
    if (slot == nullptr) {
        return;
    }
    slot->kind = Kind::current;
    slot->owner = owner;
    slot->pin = pin;
    setLabel(*slot, label);
    slot->data = reinterpret_cast<uintptr_t>(data);
    slot->samples = samples;
    slot->pagesStart = reinterpret_cast<uintptr_t>(pagesStart);
    slot->guardEnd = reinterpret_cast<uintptr_t>(guardEnd);
}

void resizeInputBlock(const void* owner, int32_t pin, int32_t samples) {
    for (Listed& slot : listed) {
        if (slot.kind == Kind::current && slot.owner == owner && slot.pin == pin) {
            slot.samples = samples;
        }
    }
}

void listUnconnectedInput(const void* owner, int32_t pin, const char* label, bool unconnected) {
    // Any earlier entry goes first, so disconnecting a pin twice takes one slot, and a call with
    // `unconnected` false only removes.
    for (Listed& slot : listed) {
        if (slot.kind == Kind::unconnected && slot.owner == owner && slot.pin == pin) {
            slot.kind = Kind::none;
        }
    }
    Listed* slot = unconnected ? freeSlot() : nullptr;
    if (slot != nullptr) {
        *slot = Listed{};
        slot->kind = Kind::unconnected;
        slot->owner = owner;
        slot->pin = pin;
        setLabel(*slot, label);
    }
}

// Old blocks go too: once their pages are unmapped, another mapping may get the same addresses,
// and a fault there would be blamed on a block long gone.
void forgetInputBlocks(const void* owner) {
    for (Listed& slot : listed) {
        if (slot.owner == owner) {
            slot.kind = Kind::none;
        }
    }
}

void describeInputFault(uint32_t address, Access access, char* text, size_t size) {
    text[0] = '\0';
    const uintptr_t at = address;
    for (const Listed& slot : listed) {
        // A block of 1024 samples at 0x50000000 ends at 0x50001000, so a fault at 0x50001004 is
        // reported as sample 1025.
        const uintptr_t end = slot.data + 4 * static_cast<uintptr_t>(slot.samples);
        if (slot.kind == Kind::current && at >= end && at < slot.guardEnd) {
            std::snprintf(text, size,
                          " at 0x%08x, %s sample %u of the %d-sample input block of %s, past its "
                          "end: a module reads no more of an input block than the samples it has",
                          address, verb(access), static_cast<unsigned>((at - slot.data) / 4),
                          slot.samples, slot.label);
            return;
        }
        // An old block matches over all its pages, since the whole of it is no-access; a current
        // one matches only from its end on.
        if (slot.kind == Kind::old && at >= slot.pagesStart && at < slot.guardEnd) {
            std::snprintf(text, size,
                          " at 0x%08x, %s the old %d-sample input block of %s, which the host "
                          "had replaced by a new one: the module uses a block address kept from "
                          "before the block was replaced",
                          address, verb(access), slot.samples, slot.label);
            return;
        }
    }
    // Null is tried after all the blocks. The reach of 0x10000 bytes covers samples 0 to 16383 of
    // an input whose address is null.
    for (const Listed& slot : listed) {
        if (slot.kind == Kind::unconnected && at < kNullReach) {
            std::snprintf(text, size,
                          " at 0x%08x, %s the input of %s, which the host left unconnected (its "
                          "variable holds null): a module takes an unconnected input for silence",
                          address, verb(access), slot.label);
            return;
        }
    }
}

}  // namespace modhost::check
