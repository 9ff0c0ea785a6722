// HostCallback: the one function through which a module asks anything of its host.
#ifndef MODULE_BASE_ABI_HOST_CALLBACK_H
#define MODULE_BASE_ABI_HOST_CALLBACK_H

#include "module_abi/abi_platform.h"

struct ModuleRecord;

// The requests a module makes. The host defines further opcodes; these modules make no other.
// An argument not listed is 0 (pointer null); floatValue is 0.0 in every request.
enum class HostOpcode : int32_t {
    // index: pin index in the pin table; value: the new PinStatus; pointer: the sample clock of
    // the change (an integer carried in the address argument). Result ignored.
    setPinStatus = 0,
    // Result: the host's current sample clock.
    getSampleClock = 3,
    // index: the MIDI output pin; value: the message word; pointer: the message's sample clock.
    // Result ignored.
    sendMidi = 4,
    // index: a pin of data type SampleBuffer without a module variable. Result: the address of
    // the sample block the host keeps for that pin (asked once, while the pin table is built).
    getPinBufferAddress = 7,
    // The module has nothing to do until its next event. Result ignored.
    sleep = 10,
    // Result: the instance's number of pins, every copy of an auto-duplicated pin counted; 0 or
    // less means no pin table.
    getTotalPinCount = 14,
    // The module's process routine changed; when this arrives the record's processRoutine word
    // already holds the new routine. Result ignored.
    processFunctionChanged = 22,
};

// Supplied by the host to makeModule and kept by the instance for its whole life; may be null,
// in which case the module skips every request and takes 0 as the answer.
//
// Called on the thread on which the host called the module, from inside dispatchEntry,
// eventEntry or the process routine; never from anywhere else. `record` is the address makeModule
// returned for the calling instance. The parameter list is that of the dispatcher, word for word.
// The result is a signed 32-bit integer, an address for getPinBufferAddress.
using HostCallback = int32_t(MODULE_CDECL*)(ModuleRecord* record, HostOpcode opcode, int32_t index,
                                            int32_t value, void* pointer, float floatValue);

#endif
