// The plain C entries that the record's dispatcher and eventHandler words point at.
#ifndef MODULE_BASE_RECORD_ENTRIES_H
#define MODULE_BASE_RECORD_ENTRIES_H

#include "module_abi/module_record.h"

extern "C" {
// Runs `record->object`'s dispatch and returns its result; a null record yields 0. When, the
// opcode's tag says (module_abi/module_record.h).
int32_t MODULE_CDECL dispatchEntry(ModuleRecord* record, DispatchOpcode opcode, int32_t index,
                                   int32_t value, void* pointer, float floatValue);
// [between] Runs `object`'s handleEvent, which runs [event]; a null object or event is ignored.
void MODULE_CDECL eventEntry(void* object, const ModuleEvent* event);
}

#endif
