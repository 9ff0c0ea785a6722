// host_callback.h alone, in C++: a host's callback, answering a request by its opcode.
#include "module_abi/host_callback.h"

namespace {

int32_t MODULE_CDECL answer(ModuleRecord*, HostOpcode opcode, int32_t, int32_t, void*, float) {
    switch (opcode) {
        case HostOpcode::getTotalPinCount:
            return 8;
        case HostOpcode::getSampleClock:
            return 1024;
        case HostOpcode::setPinStatus:
        case HostOpcode::sendMidi:
        case HostOpcode::getPinBufferAddress:
        case HostOpcode::sleep:
        case HostOpcode::processFunctionChanged:
            return 0;
    }
    return 0;
}

}  // namespace

int main() {
    HostCallback callback = answer;
    return callback(nullptr, HostOpcode::getTotalPinCount, 0, 0, nullptr, 0.0f) == 8 ? 0 : 1;
}
