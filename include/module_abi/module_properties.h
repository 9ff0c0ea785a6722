// ModuleProperties: what a library tells the host about its module before any instance exists.
#ifndef MODULE_ABI_MODULE_PROPERTIES_H
#define MODULE_ABI_MODULE_PROPERTIES_H

#include "module_abi/abi_platform.h"

// The version of this interface; getModuleProperties writes it on every call.
#define MODULE_INTERFACE_VERSION 2230

#ifdef __cplusplus
constexpr int32_t kInterfaceVersion = MODULE_INTERFACE_VERSION;
#endif

typedef struct ModuleProperties ModuleProperties;

// Owned by the host, which passes it to getModuleProperties. The module only writes it, and only
// during that call. The host may make the record longer than these six words; the module never
// touches anything past them.
struct ModuleProperties {
    // Word 1. Display name: NUL-terminated 8-bit text, constant data of the library, valid while
    // the library is loaded and never freed. Written on a successful call only.
    const char* name;
    // Word 2. Identifier, same ownership as `name`; may be the very same address as `name`.
    const char* identifier;
    // Word 3. About text, same ownership as `name`; lines are separated by "\n".
    const char* about;
    // Words 4 and 5. Never written by the module: they keep what the host put there.
    uint32_t reserved4;
    uint32_t reserved5;
    // Word 6. Always MODULE_INTERFACE_VERSION, written first on every call, refused ones
    // included.
    int32_t interfaceVersion;
};

MODULE_STATIC_ASSERT(sizeof(ModuleProperties) == 24, "ModuleProperties is six words");
MODULE_STATIC_ASSERT(offsetof(ModuleProperties, name) == 0, "word 1");
MODULE_STATIC_ASSERT(offsetof(ModuleProperties, identifier) == 4, "word 2");
MODULE_STATIC_ASSERT(offsetof(ModuleProperties, about) == 8, "word 3");
MODULE_STATIC_ASSERT(offsetof(ModuleProperties, reserved4) == 12, "word 4");
MODULE_STATIC_ASSERT(offsetof(ModuleProperties, reserved5) == 16, "word 5");
MODULE_STATIC_ASSERT(offsetof(ModuleProperties, interfaceVersion) == 20, "word 6");

#endif
