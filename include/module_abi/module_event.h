// ModuleEvent: what the host hands a module through the record's event entry.
#ifndef MODULE_ABI_MODULE_EVENT_H
#define MODULE_ABI_MODULE_EVENT_H

#include "module_abi/abi_platform.h"

// The kinds of event (an EventType). Every other value is ignored. All arrive [event].
enum {
    // A pin's status changed (a parameter the host stored, for instance).
    // Reads `extra` (the pin's index in the pin table) and `value1` (the new PinStatus).
    EventTypePinStatusChange = 0,
    // A MIDI message arrived. Reads `timeStamp`, `value1` (the message word) and the low 16 bits
    // of `value2` (the input's number, signed).
    EventTypeMidiData = 2,
    // Runs a routine of the module. Reads `extra`: the address of a ModuleRoutine, called with the
    // module object; 0 runs nothing.
    EventTypeCallRoutine = 21,
};

#ifdef __cplusplus
enum class EventType : int32_t {
    pinStatusChange = EventTypePinStatusChange,
    midiData = EventTypeMidiData,
    callRoutine = EventTypeCallRoutine,
};
#else
typedef int32_t EventType;
#endif

typedef struct ModuleEvent ModuleEvent;

// Owned by the host. The module reads it only during the eventEntry call it is passed to, keeps
// no reference to it and never writes it.
struct ModuleEvent {
    // Word 1. The sample clock at which the event falls due; a MIDI message's time.
    int32_t timeStamp;
    // Word 2. An EventType; unknown values are ignored.
    EventType type;
    // Word 3. pinStatusChange: the new PinStatus. midiData: the MIDI message word, status byte in
    // bits 0-7, first data byte in bits 8-15, second data byte in bits 16-23.
    int32_t value1;
    // Word 4. midiData: the low 16 bits, read as a signed number, are the input's number; the
    // upper 16 bits are not read.
    int32_t value2;
    // Word 5. pinStatusChange: the pin index. callRoutine: the routine's address.
    int32_t extra;
    // Word 6. The host's own; the module never reads or writes it.
    uint32_t hostWord;
};

MODULE_STATIC_ASSERT(sizeof(ModuleEvent) == 24, "ModuleEvent is six words");
MODULE_STATIC_ASSERT(offsetof(ModuleEvent, timeStamp) == 0, "word 1");
MODULE_STATIC_ASSERT(offsetof(ModuleEvent, type) == 4, "word 2");
MODULE_STATIC_ASSERT(offsetof(ModuleEvent, value1) == 8, "word 3");
MODULE_STATIC_ASSERT(offsetof(ModuleEvent, value2) == 12, "word 4");
MODULE_STATIC_ASSERT(offsetof(ModuleEvent, extra) == 16, "word 5");
MODULE_STATIC_ASSERT(offsetof(ModuleEvent, hostWord) == 20, "word 6");

#endif
