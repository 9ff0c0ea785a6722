/*
 * Turns a host command into a call on one module instance: dispatchEntry takes the object from the
 * record's `object` word, and dispatch picks the method by opcode and supplies the 32-bit answer.
 * A null record or object word yields 0, as an unknown opcode does. Instances share the descriptor
 * that getProcessFunction fills.
 */
#include "module_base/module_base.h"
#include "module_base/record_entries.h"

namespace {

// One per library, shared by all its instances, as hosts of this interface expect.
ProcessFunctionDescriptor processFunctionDescriptor;

}  // namespace

int32_t ModuleBase::dispatch(DispatchOpcode opcode, int32_t index, int32_t value, void* pointer,
                             float floatValue) {
    switch (opcode) {
        case DispatchOpcode::open:
            open();
            return 0;
        case DispatchOpcode::close:
            close();
            // The record lies inside the object, so it goes too; close() has to run first, while
            // the members still exist.
            delete this;
            return 1;
        case DispatchOpcode::setSampleRate:
            setSampleRate(floatValue);
            return 0;
        case DispatchOpcode::setBlockSize:
            setBlockSize(value);
            return 0;
        case DispatchOpcode::getPinProperties:
            // The record is the host's; without one there is nothing to describe into.
            if (pointer == nullptr) {
                return 0;
            }
            return getPinProperties(index, static_cast<PinDescription*>(pointer)) ? 1 : 0;
        case DispatchOpcode::command8:
            onCommand8();
            // With index 3 both calls run, the second given 3; with 0 or below only the first
            // does.
            if (index > 0) {
                onCommand8Count(index);
            }
            return 0;
        case DispatchOpcode::command12:
            onCommand12(value, index, pointer);
            return 0;
        case DispatchOpcode::getProcessFunction:
            // Holds the member's address, not a copy, so a later change of processFunction shows
            // through it.
            processFunctionDescriptor = {1, sizeof(ProcessFunction), &processFunction, 0};
            return static_cast<int32_t>(reinterpret_cast<uintptr_t>(&processFunctionDescriptor));
    }
    return 0;
}

extern "C" int32_t MODULE_CDECL dispatchEntry(ModuleRecord* record, DispatchOpcode opcode,
                                              int32_t index, int32_t value, void* pointer,
                                              float floatValue) {
    if (record == nullptr || record->object == nullptr) {
        return 0;
    }
    return static_cast<ModuleBase*>(record->object)
        ->dispatch(opcode, index, value, pointer, floatValue);
}
