// The two functions a module library exports, by these names, undecorated, with C linkage.
#ifndef MODULE_BASE_ABI_ENTRY_POINTS_H
#define MODULE_BASE_ABI_ENTRY_POINTS_H

#include "module_abi/abi_platform.h"
#include "module_abi/host_callback.h"
#include "module_abi/module_properties.h"
#include "module_abi/module_record.h"

extern "C" {

// Describes module `index` (only 0 exists). Writes kInterfaceVersion into
// properties->interfaceVersion first, for every index; then, for index 0 only, the three texts,
// and returns 1. Any other index returns 0, as does a null `properties`. Keeps no state; any
// thread.
MODULE_EXPORT int32_t MODULE_CDECL getModuleProperties(int32_t index, ModuleProperties* properties);

// Creates an instance of module `index` (only 0) of kind `kind` (only 1) and returns the address
// of its record, or null when refused or out of memory. The instance belongs to the library and
// ends only with the dispatcher's close command. `callback` (may be null) and `hostData` are
// kept unchanged; the callback is not called here. Any thread; the instance then runs on
// whichever thread the host calls it.
MODULE_EXPORT ModuleRecord* MODULE_CDECL makeModule(int32_t index, int32_t kind,
                                                    HostCallback callback, void* hostData);
}

// The same, as a host holds them after looking the names up in a loaded library.
using GetModulePropertiesFunction = int32_t(MODULE_CDECL*)(int32_t index,
                                                           ModuleProperties* properties);
using MakeModuleFunction = ModuleRecord*(MODULE_CDECL*)(int32_t index, int32_t kind,
                                                        HostCallback callback, void* hostData);

constexpr const char* kGetModulePropertiesName = "getModuleProperties";
constexpr const char* kMakeModuleName = "makeModule";

#endif
