// Loading a module library with an error a person can act on.
#ifndef TOOLS_MODHOST_PROCESS_LIBRARY_LOADING_H
#define TOOLS_MODHOST_PROCESS_LIBRARY_LOADING_H

#include <memory>
#include <string>

#include "host/module_library.h"

namespace modhost {

// The path to hand the system loader: a bare file name would be looked up on the library search
// path, not in this folder.
std::string loaderPath(const std::string& path);

// Loads `path` as a module library of this interface. Before handing the file to the loader it
// checks that it is a regular file, that it is a 32-bit library for this machine, and that the
// tables the loader reads lie within it, so that each of those faults gets its own message. On
// failure returns null and sets a one-line `error` that begins with the path.
std::unique_ptr<host::ModuleLibrary> loadModuleLibrary(const std::string& path, std::string* error);

}  // namespace modhost

#endif
