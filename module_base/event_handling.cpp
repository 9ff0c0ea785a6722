#include "module_base/module_base.h"
#include "module_base/record_entries.h"

void ModuleBase::handleEvent(const ModuleEvent* event) {
    switch (event->type) {
        case EventType::pinStatusChange:
            // The index comes from the host: one outside the table, or naming an entry that no
            // description filled, has no pin to deliver to.
            if (hasPin(event->extra)) {
                pinAt(event->extra)->deliverStatus(static_cast<PinStatus>(event->value1));
            }
            return;
        case EventType::midiData:
            onMidiData(event->timeStamp, event->value1,
                       static_cast<int16_t>(static_cast<uint32_t>(event->value2) & 0xFFFFu));
            return;
        case EventType::callRoutine:
            if (event->extra != 0) {
                reinterpret_cast<ModuleRoutine>(static_cast<uintptr_t>(event->extra))(this);
            }
            return;
    }
}

extern "C" void MODULE_CDECL eventEntry(void* object, const ModuleEvent* event) {
    if (object == nullptr || event == nullptr) {
        return;
    }
    static_cast<ModuleBase*>(object)->handleEvent(event);
}
