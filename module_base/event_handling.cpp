/*
 * Passes the host's event to the module object, dropping null arguments, and runs deliverEvent on
 * it as a ModuleBase.
 */
#include "module_base/event_handling.h"
#include "module_base/record_entries.h"

void ModuleBase::handleEvent(const ModuleEvent* event) {
    deliverEvent(*this, *event);
}

extern "C" void MODULE_CDECL eventEntry(void* object, const ModuleEvent* event) {
    if (object == nullptr || event == nullptr) {
        return;
    }
    static_cast<ModuleBase*>(object)->handleEvent(event);
}
