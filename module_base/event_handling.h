// How an event reaches a module, written once for any module class: ModuleBase::handleEvent runs
// it on a ModuleBase (the module's operations through the virtual table), and eventEntryFor runs
// it on a final module class, where every operation it calls is a direct call that link-time
// optimisation inlines into the entry.
#ifndef MODULE_BASE_EVENT_HANDLING_H
#define MODULE_BASE_EVENT_HANDLING_H

#include <type_traits>

#include "module_base/module_base.h"

// Pin::deliverStatus on `module`, the pin's owner: stores the status, tells the module, and
// returns a handled Changed to Idle afterwards.
template <typename Module>
inline void deliverPinStatus(Module& module, Pin& pin, PinStatus status) {
    pin.status = status;
    module.onPinStatusChanged(&pin);
    if (status == PinStatus::Changed) {
        pin.status = PinStatus::Idle;
    }
}

// ModuleBase::handleEvent's steps. A status change goes to the pin it names (one outside the
// table, or naming an entry no description filled, has no pin and is ignored), a MIDI message
// to onMidiData, a callRoutine event's routine (0 ignored) runs on the module.
template <typename Module>
inline void deliverEvent(Module& module, const ModuleEvent& event) {
    switch (event.type) {
        case EventType::pinStatusChange:
            if (module.hasPin(event.extra)) {
                deliverPinStatus(module, *module.pinAt(event.extra),
                                 static_cast<PinStatus>(event.value1));
            }
            return;
        case EventType::midiData:
            module.onMidiData(event.timeStamp, event.value1,
                              static_cast<int16_t>(static_cast<uint32_t>(event.value2) & 0xFFFFu));
            return;
        case EventType::callRoutine:
            if (event.extra != 0) {
                reinterpret_cast<ModuleRoutine>(static_cast<uintptr_t>(event.extra))(
                    static_cast<ModuleBase*>(&module));
            }
            return;
    }
}

// The event entry of a module class declared final, for its constructor to hand to ModuleBase's:
// what eventEntry does, with the class known, so that nothing on the way to onMidiData or
// onPinStatusChanged goes through the virtual table.
template <typename Module>
void MODULE_CDECL eventEntryFor(void* object, const ModuleEvent* event) {
    static_assert(std::is_final_v<Module>, "the class must be final for its calls to be direct");
    if (object == nullptr || event == nullptr) {
        return;
    }
    Module& module = *static_cast<Module*>(static_cast<ModuleBase*>(object));
    // A class with a handleEvent of its own gets it, as through eventEntry.
    if constexpr (std::is_same_v<decltype(&Module::handleEvent),
                                 void (ModuleBase::*)(const ModuleEvent*)>) {
        deliverEvent(module, *event);
    } else {
        module.handleEvent(event);
    }
}

#endif
