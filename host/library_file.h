// Loading a module library from its file, with an error a person can act on: the file is read
// and checked before the system loader sees it, since the loader would crash on a truncated or
// corrupt one.
#ifndef HOST_LIBRARY_FILE_H
#define HOST_LIBRARY_FILE_H

#include <memory>
#include <string>

#include "host/module_library.h"

namespace host {

// The path to hand the system loader: a bare file name would be looked up on the library search
// path, not in this folder.
std::string loaderPath(const std::string& path);

// Whether `path` is a regular file that is a 32-bit library for this machine whose tables the
// loader reads lie within it. False with a one-line `error` that begins with the path.
bool checkLibraryFile(const std::string& path, std::string* error);

// Loads a checked file and asks it for module 0's properties; null with `error` set as above when
// the loader refuses it or it is no module library of this interface.
std::unique_ptr<ModuleLibrary> openModuleLibrary(const std::string& path, std::string* error);

// Both steps.
std::unique_ptr<ModuleLibrary> loadModuleLibrary(const std::string& path, std::string* error);

}  // namespace host

#endif
