// ModuleRecord: all the host ever sees of a module instance, and the dispatcher's commands.
#ifndef MODULE_ABI_MODULE_RECORD_H
#define MODULE_ABI_MODULE_RECORD_H

#include "module_abi/abi_platform.h"
#include "module_abi/module_event.h"
#include "module_abi/process_function.h"

typedef struct ModuleRecord ModuleRecord;

// The dispatcher's commands (a DispatchOpcode); every other value does nothing and yields 0.
// The tags say when the host may send each.
enum {
    // [between] Builds the pin table and selects the process routine; yields 0. Sent before the
    // first process call or event.
    DispatchOpcodeOpen = 0,
    // [between] Destroys the instance; yields 1; the record is invalid afterwards.
    DispatchOpcodeClose = 1,
    // [between] floatValue: the rate in hertz, stored only; yields 0.
    DispatchOpcodeSetSampleRate = 2,
    // [between] value: samples per block, stored only; yields 0.
    DispatchOpcodeSetBlockSize = 3,
    // [any] index, pointer (the host's PinDescription); yields 1 or 0. Changes no state.
    DispatchOpcodeGetPinProperties = 6,
    // [between] index; yields 0.
    DispatchOpcodeCommand8 = 8,
    // [between] value, index, pointer; yields 0.
    DispatchOpcodeCommand12 = 12,
    // [any] Yields the address of the library's ProcessFunctionDescriptor. Changes no state of
    // the instance.
    DispatchOpcodeGetProcessFunction = 13,
};

#ifdef __cplusplus
enum class DispatchOpcode : int32_t {
    open = DispatchOpcodeOpen,
    close = DispatchOpcodeClose,
    setSampleRate = DispatchOpcodeSetSampleRate,
    setBlockSize = DispatchOpcodeSetBlockSize,
    getPinProperties = DispatchOpcodeGetPinProperties,
    command8 = DispatchOpcodeCommand8,
    command12 = DispatchOpcodeCommand12,
    getProcessFunction = DispatchOpcodeGetProcessFunction,
};
#else
typedef int32_t DispatchOpcode;
#endif

// Reached through ModuleRecord::dispatcher with the record's own address first; when, the
// opcode's tag says. Runs on the host's calling thread. Pointers handed in stay the host's and
// are used only during the call.
typedef int32_t(MODULE_CDECL* DispatchEntry)(ModuleRecord* record, DispatchOpcode opcode,
                                             int32_t index, int32_t value, void* pointer,
                                             float floatValue);

// [between] Reached through ModuleRecord::eventHandler with the record's `object` word first,
// after open. The event stays the host's and is read only during the call.
typedef void(MODULE_CDECL* EventEntry)(void* object, const ModuleEvent* event);

// The value of the record's `version` word.
#define MODULE_RECORD_VERSION 1

// Embedded in the module object, written by the module, read by the host. The host learns its
// address from makeModule; it is valid until the dispatcher's close command returns.
struct ModuleRecord {
    // Word 1. A constant of the deliverable, for the host to recognise its modules.
    uint32_t magic;
    // Word 2. Always MODULE_RECORD_VERSION.
    int32_t version;
    // Word 3. The host's hostData from makeModule, unchanged; the module never reads it.
    void* hostData;
    // Word 4. The module object; opaque to the host, which passes it back to processRoutine and
    // eventHandler.
    void* object;
    // Word 5. Always 0.
    uint32_t reserved5;
    // Word 6. Always dispatchEntry.
    DispatchEntry dispatcher;
    // Word 7. The routine of the object's current ProcessFunction, called by the host once per
    // block with `object` first. The only word that ever changes: before the host hears
    // processFunctionChanged, it already holds the new routine.
    ModuleRoutine processRoutine;
    // Word 8. Always eventEntry.
    EventEntry eventHandler;
    // Words 9 to 12. Always 0.
    uint32_t reserved9[4];
};

MODULE_STATIC_ASSERT(sizeof(ModuleRecord) == 48, "ModuleRecord is twelve words");
MODULE_STATIC_ASSERT(offsetof(ModuleRecord, magic) == 0, "word 1");
MODULE_STATIC_ASSERT(offsetof(ModuleRecord, version) == 4, "word 2");
MODULE_STATIC_ASSERT(offsetof(ModuleRecord, hostData) == 8, "word 3");
MODULE_STATIC_ASSERT(offsetof(ModuleRecord, object) == 12, "word 4");
MODULE_STATIC_ASSERT(offsetof(ModuleRecord, reserved5) == 16, "word 5");
MODULE_STATIC_ASSERT(offsetof(ModuleRecord, dispatcher) == 20, "word 6");
MODULE_STATIC_ASSERT(offsetof(ModuleRecord, processRoutine) == 24, "word 7");
MODULE_STATIC_ASSERT(offsetof(ModuleRecord, eventHandler) == 28, "word 8");
MODULE_STATIC_ASSERT(offsetof(ModuleRecord, reserved9) == 32, "words 9 to 12");

#ifdef __cplusplus
constexpr int32_t kModuleRecordVersion = MODULE_RECORD_VERSION;
#endif

#endif
