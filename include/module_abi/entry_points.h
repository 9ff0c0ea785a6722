// The two functions a module library exports, by these names, undecorated, with C linkage.
#ifndef MODULE_ABI_ENTRY_POINTS_H
#define MODULE_ABI_ENTRY_POINTS_H

#include "module_abi/abi_platform.h"
#include "module_abi/host_callback.h"
#include "module_abi/module_properties.h"
#include "module_abi/module_record.h"

#ifdef __cplusplus
extern "C" {
#endif

// [any] Describes module `index` (only 0 exists). Writes MODULE_INTERFACE_VERSION into
// properties->interfaceVersion first, for every index; then, for index 0 only, the three texts,
// and returns 1. Any other index returns 0, as does a null `properties`. Keeps no state; any
// thread, while the library is loaded.
MODULE_EXPORT int32_t MODULE_CDECL getModuleProperties(int32_t index, ModuleProperties* properties);

// [any] Creates an instance of module `index` (only 0) of kind `kind` (only 1) and returns the
// address of its record, or null when refused or out of memory. The instance belongs to the
// library and ends only with the dispatcher's close command. `callback` (may be null) and
// `hostData` are kept unchanged; the callback is not called here. Any thread; the instance then
// runs on whichever thread the host calls it.
MODULE_EXPORT ModuleRecord* MODULE_CDECL makeModule(int32_t index, int32_t kind,
                                                    HostCallback callback, void* hostData);

#ifdef __cplusplus
}
#endif

// The same, as a host holds them after looking the names up in a loaded library.
typedef int32_t(MODULE_CDECL* GetModulePropertiesFunction)(int32_t index,
                                                           ModuleProperties* properties);
typedef ModuleRecord*(MODULE_CDECL* MakeModuleFunction)(int32_t index, int32_t kind,
                                                        HostCallback callback, void* hostData);

// The names to look up.
#define MODULE_GET_MODULE_PROPERTIES_NAME "getModuleProperties"
#define MODULE_MAKE_MODULE_NAME "makeModule"

#ifdef __cplusplus
constexpr const char* kGetModulePropertiesName = MODULE_GET_MODULE_PROPERTIES_NAME;
constexpr const char* kMakeModuleName = MODULE_MAKE_MODULE_NAME;
#endif

#endif
