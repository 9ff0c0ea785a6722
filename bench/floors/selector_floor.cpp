// The selector's floor: a message from the selected input is one sendMidi call, any other is
// read and dropped; a status change is one sleep request. No pin table, no bounds test.
#include "bench/floors/floor_library.h"

namespace floors {

namespace {

// With select at 0 no input matches; the host changes it through the variable address given out
// for pin 0.
struct SelectorFloor : FloorObject {
    int16_t select = 0;
};

}  // namespace

FloorObject* createFloor() {
    return new SelectorFloor;
}

// FloorObject has no virtual destructor, so the object must be deleted as the type createFloor
// made.
void destroyFloor(FloorObject* floor) {
    delete static_cast<SelectorFloor*>(floor);
}

// Pin 0 is the parameter, pin 1 the MIDI output and pin 2 the MIDI input marked for duplication;
// other indexes leave the description untouched.
bool describeFloorPin(FloorObject* object, int32_t index, PinDescription* description) {
    auto* floor = static_cast<SelectorFloor*>(object);
    if (index < 0 || index > 2) {
        return false;
    }
    *description = PinDescription{};
    description->name = "floor";
    if (index == 0) {
        description->variable = &floor->select;
        description->dataType = PinDataType::Int16;
        description->defaultText = "1";
        return true;
    }
    description->direction = index == 1 ? PinDirection::Output : PinDirection::Input;
    description->dataType = PinDataType::Midi;
    description->flags = index == 2 ? uint32_t{PinFlagAutoDuplicate} : 0u;
    return true;
}

extern "C" void MODULE_CDECL floorEventEntry(void* object, const ModuleEvent* event) {
    auto* floor = static_cast<SelectorFloor*>(object);
    switch (event->type) {
        case EventType::midiData: {
            const int32_t selected = floor->select;
            const int32_t input = static_cast<int16_t>(event->value2 & 0xFFFF);
            // Inputs count from 0 and select from 1, so select 3 passes input 2. Without the test
            // for a positive select, an input field of 0xFFFF, read as -1, would match select 0.
            if (selected > 0 && input + 1 == selected) {
                // The time stamp itself travels in the pointer argument; it is not an address to
                // read from.
                floor->callback(&floor->record, HostOpcode::sendMidi, 1, event->value1,
                                reinterpret_cast<void*>(static_cast<intptr_t>(event->timeStamp)),
                                0.0f);
            }
            return;
        }
        case EventType::pinStatusChange:
            floor->callback(&floor->record, HostOpcode::sleep, 0, 0, nullptr, 0.0f);
            return;
        default:
            return;
    }
}

}  // namespace floors
