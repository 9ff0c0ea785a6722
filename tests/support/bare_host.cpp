/*
 * Makes a module on heap memory that holds a known pattern and plays the host it talks to. Chunks
 * are filled and freed, the library makes the module directly afterwards, and the callback then
 * logs what the module asks. The two steps stay close together because an allocation between them
 * can take a patterned chunk.
 */
#include "tests/support/bare_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "module_abi/module_record.h"

namespace test_support {

int32_t MODULE_CDECL BareHost::callback(ModuleRecord* record, HostOpcode opcode, int32_t index,
                                        int32_t value, void* pointer, float floatValue) {
    // The `this` given to makeModule comes back as the record's hostData, which lets a static
    // function reach its own log.
    auto* self = static_cast<BareHost*>(record->hostData);
    self->requests.push_back({record, opcode, index, value, pointer, floatValue});
    return opcode == HostOpcode::getTotalPinCount ? self->pinCount : 0;
}

ModuleRecord* BareHost::makeOnPatternedHeap(const host::ModuleLibrary& library, uint16_t pattern) {
    const std::vector<const void*> freed = dirtyHeap(pattern);
    ModuleRecord* record = library.makeModule(0, 1, &BareHost::callback, this);
    if (record != nullptr && heapReusesFreedChunks()) {
        EXPECT_NE(std::find(freed.begin(), freed.end(), record->object), freed.end())
            << "the module did not start from the patterned memory";
    }
    return record;
}

std::vector<const void*> dirtyHeap(uint16_t pattern) {
    constexpr size_t kChunks = 128;
    void* chunks[kChunks];
    for (size_t i = 0; i < kChunks; ++i) {
        // Sizes run from 16 to 1032 bytes in steps of 8, so objects of many sizes can land in a
        // patterned chunk.
        const size_t size = 16 + 8 * i;
        chunks[i] = std::malloc(size);
        auto* words = static_cast<uint16_t*>(chunks[i]);
        for (size_t w = 0; w < size / 2; ++w) {
            words[w] = pattern;
        }
    }
    // Freed only after all are filled: freeing each in turn could hand out the same memory again
    // and again.
    for (void* chunk : chunks) {
        std::free(chunk);
    }
    return std::vector<const void*>(chunks, chunks + kChunks);
}

bool heapReusesFreedChunks() {
#if defined(_WIN32)
    // The Windows heap merges neighbouring free chunks and hands them out in an order of its
    // own: the patterned chunks are not reliably where the next object lands.
    return false;
#else
    void* first = std::malloc(48);
    std::free(first);
    void* second = std::malloc(48);
    std::free(second);
    return first == second;
#endif
}

}  // namespace test_support
