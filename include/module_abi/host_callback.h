// HostCallback: the one function through which a module asks anything of its host.
#ifndef MODULE_ABI_HOST_CALLBACK_H
#define MODULE_ABI_HOST_CALLBACK_H

#include "module_abi/abi_platform.h"

typedef struct ModuleRecord ModuleRecord;

// The requests a module makes (a HostOpcode). The host defines further opcodes; these modules
// make no other. An argument not listed is 0 (pointer null); floatValue is 0.0 in every request.
// The tags say where a module may make the request.
enum {
    // [open] [event] [process] index: pin index in the pin table; value: the new PinStatus;
    // pointer: the sample clock of the change (an integer carried in the address argument).
    // Result ignored.
    HostOpcodeSetPinStatus = 0,
    // [any] Result: the host's current sample clock.
    HostOpcodeGetSampleClock = 3,
    // [event] [process] index: the MIDI output pin; value: the message word; pointer: the
    // message's sample clock. Result ignored.
    HostOpcodeSendMidi = 4,
    // [open] index: a pin of data type SampleBuffer without a module variable. Result: the
    // address of the sample block the host keeps for that pin (asked once, while the pin table
    // is built).
    HostOpcodeGetPinBufferAddress = 7,
    // [event] [process] The module has nothing to do until its next event. Result ignored.
    HostOpcodeSleep = 10,
    // [open] Result: the instance's number of pins, every copy of an auto-duplicated pin
    // counted; 0 or less means no pin table.
    HostOpcodeGetTotalPinCount = 14,
    // [any] The module's process routine changed; when this arrives the record's processRoutine
    // word already holds the new routine. Result ignored.
    HostOpcodeProcessFunctionChanged = 22,
};

#ifdef __cplusplus
enum class HostOpcode : int32_t {
    setPinStatus = HostOpcodeSetPinStatus,
    getSampleClock = HostOpcodeGetSampleClock,
    sendMidi = HostOpcodeSendMidi,
    getPinBufferAddress = HostOpcodeGetPinBufferAddress,
    sleep = HostOpcodeSleep,
    getTotalPinCount = HostOpcodeGetTotalPinCount,
    processFunctionChanged = HostOpcodeProcessFunctionChanged,
};
#else
typedef int32_t HostOpcode;
#endif

// Supplied by the host to makeModule and kept by the instance for its whole life; may be null,
// in which case the module skips every request and takes 0 as the answer.
//
// Called on the thread on which the host called the module, from inside dispatchEntry,
// eventEntry or the process routine; never from anywhere else. `record` is the address makeModule
// returned for the calling instance. The parameter list is that of the dispatcher, word for word.
// The result is a signed 32-bit integer, an address for getPinBufferAddress.
typedef int32_t(MODULE_CDECL* HostCallback)(ModuleRecord* record, HostOpcode opcode, int32_t index,
                                            int32_t value, void* pointer, float floatValue);

#endif
