// Loading a module library with an error a person can act on.
#ifndef TOOLS_MODHOST_LIBRARY_LOADING_H
#define TOOLS_MODHOST_LIBRARY_LOADING_H

#include <memory>
#include <string>

#include "host/module_library.h"

namespace modhost {

// Loads `path` as a module library of this interface. Before handing the file to the loader it
// checks that it exists, is readable and is a 32-bit library for this machine, so that each of
// those faults gets its own message. On failure returns null and sets a one-line `error` that
// begins with the path.
std::unique_ptr<host::ModuleLibrary> loadModuleLibrary(const std::string& path, std::string* error);

}  // namespace modhost

#endif
