/* module_properties.h alone, in C: the record a host hands getModuleProperties. */
#include "module_abi/module_properties.h"

int main(void) {
    ModuleProperties properties = {0};
    properties.name = "name";
    properties.identifier = properties.name;
    properties.interfaceVersion = MODULE_INTERFACE_VERSION;
    return properties.interfaceVersion == 2230 ? 0 : 1;
}
