// HostRequest: one call a module made of the module host library's callback, all six arguments.
#ifndef HOST_HOST_REQUEST_H
#define HOST_HOST_REQUEST_H

#include <cstring>
#include <ostream>

#include "module_abi/host_callback.h"

namespace host {

struct HostRequest {
    ModuleRecord* record;
    HostOpcode opcode;
    int32_t index;
    int32_t value;
    void* pointer;
    float floatValue;

    // The clock that setPinStatus and sendMidi carry in the address argument.
    int32_t pointerAsClock() const {
        return static_cast<int32_t>(reinterpret_cast<intptr_t>(pointer));
    }
};

inline bool operator==(const HostRequest& a, const HostRequest& b) {
    return a.record == b.record && a.opcode == b.opcode && a.index == b.index &&
           a.value == b.value && a.pointer == b.pointer &&
           // bitwise, so that -0.0 and NaN payloads count
           std::memcmp(&a.floatValue, &b.floatValue, sizeof(float)) == 0;
}
inline bool operator!=(const HostRequest& a, const HostRequest& b) {
    return !(a == b);
}

inline std::ostream& operator<<(std::ostream& out, const HostRequest& request) {
    return out << "{record " << static_cast<const void*>(request.record) << ", opcode "
               << static_cast<int32_t>(request.opcode) << ", index " << request.index << ", value "
               << request.value << ", pointer " << request.pointerAsClock() << ", float "
               << request.floatValue << "}";
}

}  // namespace host

#endif
