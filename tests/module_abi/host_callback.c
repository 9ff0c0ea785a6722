/* host_callback.h alone, in C: a host's callback, answering a request by its opcode. */
#include "module_abi/host_callback.h"

/* Answers the pin count with 8, the sample clock with 1024 and the rest with 0. main calls it
   through a HostCallback, which checks the signature when compiling and the answer when run. */
static int32_t MODULE_CDECL answer(ModuleRecord* record, HostOpcode opcode, int32_t index,
                                   int32_t value, void* pointer, float floatValue) {
    (void)record;
    (void)index;
    (void)value;
    (void)pointer;
    (void)floatValue;
    switch (opcode) {
        case HostOpcodeGetTotalPinCount:
            return 8;
        case HostOpcodeGetSampleClock:
            return 1024;
        /* These give the same 0 as default; naming them checks that the header declares each one. */
        case HostOpcodeSetPinStatus:
        case HostOpcodeSendMidi:
        case HostOpcodeGetPinBufferAddress:
        case HostOpcodeSleep:
        case HostOpcodeProcessFunctionChanged:
        default:
            return 0;
    }
}

int main(void) {
    HostCallback callback = answer;
    return callback(NULL, HostOpcodeGetTotalPinCount, 0, 0, NULL, 0.0f) == 8 ? 0 : 1;
}
