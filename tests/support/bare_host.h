// A host that answers the pin count and nothing else, and heap memory patterned before a module
// is made, for what a module reads before the host's first store.
#ifndef TESTS_SUPPORT_BARE_HOST_H
#define TESTS_SUPPORT_BARE_HOST_H

#include <cstdint>
#include <vector>

#include "host/host_request.h"
#include "host/module_library.h"

namespace test_support {

// Stores nothing into the module and logs every request.
struct BareHost {
    explicit BareHost(int32_t pins) : pinCount(pins) {}

    int32_t pinCount;
    std::vector<host::HostRequest> requests;

    static int32_t MODULE_CDECL callback(ModuleRecord* record, HostOpcode opcode, int32_t index,
                                         int32_t value, void* pointer, float floatValue);

    // makeModule(0, 1) with this host, right after dirtyHeap(pattern); where the heap reuses
    // freed chunks, a test failure unless the object starts in one of them. Null when
    // makeModule gives none.
    ModuleRecord* makeOnPatternedHeap(const host::ModuleLibrary& library, uint16_t pattern);
};

// Frees small heap chunks that hold `pattern` in every 16-bit word, so that the next object
// allocated starts from them instead of from fresh zeroed memory. Returns the chunks' addresses.
std::vector<const void*> dirtyHeap(uint16_t pattern);

// False under allocators that hold freed memory back (memory checkers); they report a read of
// an unset member themselves.
bool heapReusesFreedChunks();

}  // namespace test_support

#endif
