// A bundle's NAME.module read from disk, and the bridge's limits on each kind of port.
#ifndef BRIDGE_PLUGIN_MODULE_FILE_LOAD_H
#define BRIDGE_PLUGIN_MODULE_FILE_LOAD_H

#include <string>

#include "bridge/shared/module_file.h"

namespace bridge::plugin {

// False with a one-line `error` naming the file: unreadable, or not a module file of this
// version.
bool loadModuleFile(const std::string& path, ModuleFile* module, std::string* error);
// False with a one-line `error` naming `path` for more ports of a kind than the shared memory
// has room for. Install refuses such a module; a file written by hand is listed, and refused
// at instantiate, where the host's log says why.
bool withinPortLimits(const std::string& path, const ModuleFile& module, std::string* error);

}  // namespace bridge::plugin

#endif
