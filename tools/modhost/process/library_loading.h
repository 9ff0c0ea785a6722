// Loading a module library in a command that may run guarded, in a child process.
#ifndef TOOLS_MODHOST_PROCESS_LIBRARY_LOADING_H
#define TOOLS_MODHOST_PROCESS_LIBRARY_LOADING_H

#include <memory>
#include <string>

#include "host/module_library.h"

namespace modhost {

// host::loadModuleLibrary, telling a guarded run's parent when the system loader has the file
// (a crash or hang from then on is the library's) and when the library loaded.
std::unique_ptr<host::ModuleLibrary> loadModuleLibrary(const std::string& path, std::string* error);

}  // namespace modhost

#endif
