// A request as a test expects a module to make it, for comparing with what the module host library
// logged.
#ifndef TESTS_SUPPORT_EXPECTED_REQUEST_H
#define TESTS_SUPPORT_EXPECTED_REQUEST_H

#include <cstdint>

#include "host/host_request.h"

namespace test_support {

// The request `opcode` with the record's address first; `clock` is the clock that setPinStatus
// and sendMidi carry in the address argument. The float argument is always 0.
inline host::HostRequest request(const ModuleRecord* record, HostOpcode opcode, int32_t index = 0,
                                 int32_t value = 0, int32_t clock = 0) {
    void* const pointer = reinterpret_cast<void*>(static_cast<intptr_t>(clock));
    return {const_cast<ModuleRecord*>(record), opcode, index, value, pointer, 0.0f};
}

}  // namespace test_support

#endif
