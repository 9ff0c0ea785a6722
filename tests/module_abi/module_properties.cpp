// module_properties.h alone, in C++: the record a host hands getModuleProperties.
#include "module_abi/module_properties.h"

int main() {
    ModuleProperties properties = {};
    properties.name = "name";
    properties.identifier = properties.name;
    properties.interfaceVersion = kInterfaceVersion;
    return properties.interfaceVersion == 2230 ? 0 : 1;
}
