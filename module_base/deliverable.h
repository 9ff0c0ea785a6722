// What each deliverable supplies to the layer, defined once in the deliverable's own folder.
#ifndef MODULE_BASE_DELIVERABLE_H
#define MODULE_BASE_DELIVERABLE_H

#include "module_abi/host_callback.h"

class ModuleBase;

struct DeliverableInfo {
    uint32_t magic;          // written into every record's `magic` word
    const char* name;        // the texts getModuleProperties hands out
    const char* identifier;  // may be the same address as `name`
    const char* about;
};

// Defined by the deliverable.
extern const DeliverableInfo kDeliverable;

// [any] Defined by the deliverable, called by makeModule: a new instance of its module class, made
// with new (std::nothrow) so that makeModule can report a failed allocation as null; freed by the
// close command.
ModuleBase* createDeliverableModule(HostCallback callback, void* hostData);

#endif
