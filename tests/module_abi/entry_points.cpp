// entry_points.h alone, in C++: what a host declares to look the two exports up.
#include "module_abi/entry_points.h"

namespace {

// Stands in for the first export, as `make` does for the second; main calls both through the
// header's pointer types, which ties their signatures to it.
int32_t MODULE_CDECL describe(int32_t index, ModuleProperties* properties) {
    properties->interfaceVersion = kInterfaceVersion;
    return index == 0 ? 1 : 0;
}

ModuleRecord* MODULE_CDECL make(int32_t, int32_t, HostCallback, void*) {
    return nullptr;
}

// Recursive so that static_assert can run it. It stops at the first difference or at a shared
// terminator, so neither string is read past its end.
constexpr bool same(const char* a, const char* b) {
    return *a == *b && (*a == '\0' || same(a + 1, b + 1));
}

static_assert(same(kGetModulePropertiesName, "getModuleProperties") &&
                  same(kMakeModuleName, "makeModule"),
              "the exported names");

}  // namespace

int main() {
    GetModulePropertiesFunction getProperties = describe;
    MakeModuleFunction makeInstance = make;
    ModuleProperties properties = {};
    if (getProperties(0, &properties) != 1 || properties.interfaceVersion != 2230) {
        return 1;
    }
    return makeInstance(0, 1, nullptr, nullptr) == nullptr ? 0 : 1;
}
