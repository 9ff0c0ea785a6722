/*
 * Lets a host read the library's texts and create instances, both taken from what the deliverable
 * defines.
 */
#include "module_abi/entry_points.h"

#include "module_base/deliverable.h"
#include "module_base/module_base.h"

extern "C" MODULE_EXPORT int32_t MODULE_CDECL getModuleProperties(int32_t index,
                                                                  ModuleProperties* properties) {
    if (properties == nullptr) {
        return 0;
    }
    // Precedes the index test so that a refused index still reports the version.
    properties->interfaceVersion = kInterfaceVersion;
    if (index != 0) {
        return 0;
    }
    properties->name = kDeliverable.name;
    properties->identifier = kDeliverable.identifier;
    properties->about = kDeliverable.about;
    return 1;
}

extern "C" MODULE_EXPORT ModuleRecord* MODULE_CDECL makeModule(int32_t index, int32_t kind,
                                                               HostCallback callback,
                                                               void* hostData) {
    if (index != 0 || kind != 1) {
        return nullptr;
    }
    ModuleBase* module = createDeliverableModule(callback, hostData);
    // A failed allocation comes back as null, on which hostRecord() must not be called.
    return module != nullptr ? module->hostRecord() : nullptr;
}
