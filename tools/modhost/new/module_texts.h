// The texts of the files `modhost new` writes: the templates with a module's names, magic and
// pins put in.
#ifndef TOOLS_MODHOST_NEW_MODULE_TEXTS_H
#define TOOLS_MODHOST_NEW_MODULE_TEXTS_H

#include <cstdint>
#include <string>
#include <vector>

#include "tools/modhost/new/module_shape.h"

namespace modhost {

struct ModuleFile {
    std::string name;  // in the module's folder: "CMakeLists.txt", "note_gate_module.cpp"
    std::string text;
};

// Every file of the module, from the built-in templates.
std::vector<ModuleFile> moduleFiles(const ModuleShape& shape, uint32_t magic);

}  // namespace modhost

#endif
