// ModuleRecord: all the host ever sees of a module instance, and the dispatcher's commands.
#ifndef MODULE_BASE_ABI_MODULE_RECORD_H
#define MODULE_BASE_ABI_MODULE_RECORD_H

#include "module_abi/abi_platform.h"
#include "module_abi/module_event.h"
#include "module_abi/process_function.h"

struct ModuleRecord;

// The dispatcher's commands; every other value does nothing and yields 0.
enum class DispatchOpcode : int32_t {
    open = 0,                // builds the pin table and selects the process routine; yields 0
    close = 1,               // destroys the instance; yields 1; the record is invalid afterwards
    setSampleRate = 2,       // floatValue: the rate in hertz, stored only; yields 0
    setBlockSize = 3,        // value: samples per block, stored only; yields 0
    getPinProperties = 6,    // index, pointer (the host's PinDescription); yields 1 or 0
    command8 = 8,            // index; yields 0
    command12 = 12,          // value, index, pointer; yields 0
    getProcessFunction = 13  // yields the address of the library's ProcessFunctionDescriptor
};

// Reached through ModuleRecord::dispatcher with the record's own address first. Runs on the
// host's calling thread. Pointers handed in stay the host's and are used only during the call.
using DispatchEntry = int32_t(MODULE_CDECL*)(ModuleRecord* record, DispatchOpcode opcode,
                                             int32_t index, int32_t value, void* pointer,
                                             float floatValue);

// Reached through ModuleRecord::eventHandler with the record's `object` word first. The event
// stays the host's and is read only during the call.
using EventEntry = void(MODULE_CDECL*)(void* object, const ModuleEvent* event);

// Embedded in the module object, written by the module, read by the host. The host learns its
// address from makeModule; it is valid until the dispatcher's close command returns.
struct ModuleRecord {
    // Word 1. A constant of the deliverable, for the host to recognise its modules.
    uint32_t magic;
    // Word 2. Always 1.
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

static_assert(sizeof(ModuleRecord) == 48, "ModuleRecord is twelve words");
static_assert(offsetof(ModuleRecord, magic) == 0, "word 1");
static_assert(offsetof(ModuleRecord, version) == 4, "word 2");
static_assert(offsetof(ModuleRecord, hostData) == 8, "word 3");
static_assert(offsetof(ModuleRecord, object) == 12, "word 4");
static_assert(offsetof(ModuleRecord, reserved5) == 16, "word 5");
static_assert(offsetof(ModuleRecord, dispatcher) == 20, "word 6");
static_assert(offsetof(ModuleRecord, processRoutine) == 24, "word 7");
static_assert(offsetof(ModuleRecord, eventHandler) == 28, "word 8");
static_assert(offsetof(ModuleRecord, reserved9) == 32, "words 9 to 12");

constexpr int32_t kModuleRecordVersion = 1;

#endif
