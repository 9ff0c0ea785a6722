// The entry points, record and dispatcher of a floor: enough for the module host library to create,
// prepare, open and close it like a module. None of it is on the measured path.
#include "bench/floors/floor_library.h"

#include <cstring>

#include "module_abi/entry_points.h"
#include "module_abi/module_properties.h"

namespace floors {

namespace {

// The work of a floor lies in its event entry, so the record gets a process routine that returns
// at once.
void MODULE_CDECL floorProcess(void*) {}

// Opcodes without a case, open among them, are answered with 0 and change nothing, so a floor is
// ready for events as soon as makeModule has returned.
int32_t MODULE_CDECL floorDispatch(ModuleRecord* record, DispatchOpcode opcode, int32_t index,
                                   int32_t value, void* pointer, float) {
    auto* floor = static_cast<FloorObject*>(record->object);
    switch (opcode) {
        // The record lies inside the object freed here, so the host must not touch it after this
        // call.
        case DispatchOpcode::close:
            destroyFloor(floor);
            return 1;
        case DispatchOpcode::setBlockSize:
            floor->blockSize = value;
            return 0;
        case DispatchOpcode::getPinProperties:
            return describeFloorPin(floor, index, static_cast<PinDescription*>(pointer)) ? 1 : 0;
        default:
            return 0;
    }
}

}  // namespace

}  // namespace floors

extern "C" MODULE_EXPORT int32_t MODULE_CDECL getModuleProperties(int32_t index,
                                                                  ModuleProperties* properties) {
    properties->interfaceVersion = kInterfaceVersion;
    // The interface version is already written at this point, so a host that asks past the single
    // module at index 0 still receives it.
    if (index != 0) {
        return 0;
    }
    properties->name = "floor";
    properties->identifier = "floor";
    properties->about = "floor";
    return 1;
}

extern "C" MODULE_EXPORT ModuleRecord* MODULE_CDECL makeModule(int32_t, int32_t,
                                                               HostCallback callback,
                                                               void* hostData) {
    floors::FloorObject* floor = floors::createFloor();
    floor->callback = callback;
    floor->blockSize = 1024;
    // Only the record is cleared: the members that createFloor initialised in the derived object
    // keep their values.
    std::memset(&floor->record, 0, sizeof floor->record);
    floor->record.version = kModuleRecordVersion;
    floor->record.hostData = hostData;
    floor->record.object = floor;
    floor->record.dispatcher = &floors::floorDispatch;
    floor->record.processRoutine = &floors::floorProcess;
    floor->record.eventHandler = &floors::floorEventEntry;
    // The caller holds a pointer into the floor object, which lives until the close opcode
    // destroys it.
    return &floor->record;
}
