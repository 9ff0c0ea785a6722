/* entry_points.h alone, in C: what a host declares to look the two exports up. */
#include "module_abi/entry_points.h"

/* Both exports are defined here as local functions and assigned to the header's pointer types, so
   a signature that drifts from the header draws a compiler diagnostic. main then calls them
   through those pointers. */
static int32_t MODULE_CDECL describe(int32_t index, ModuleProperties* properties) {
    properties->interfaceVersion = MODULE_INTERFACE_VERSION;
    return index == 0;
}

static ModuleRecord* MODULE_CDECL make(int32_t index, int32_t kind, HostCallback callback,
                                       void* hostData) {
    (void)index;
    (void)kind;
    (void)callback;
    (void)hostData;
    return NULL;
}

int main(void) {
    GetModulePropertiesFunction getProperties = describe;
    MakeModuleFunction makeInstance = make;
    ModuleProperties properties = {0};
    const char* const names[] = {MODULE_GET_MODULE_PROPERTIES_NAME, MODULE_MAKE_MODULE_NAME};
    /* 2230 is spelled out so that a changed MODULE_INTERFACE_VERSION fails here. */
    if (getProperties(0, &properties) != 1 || properties.interfaceVersion != 2230) {
        return 1;
    }
    return makeInstance(0, 1, NULL, NULL) == NULL && names[1][0] == 'm' ? 0 : 1;
}
