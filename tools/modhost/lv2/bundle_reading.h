// The modules of a bundle `modhost lv2 install` wrote, read back from their module files and
// their Turtle.
#ifndef TOOLS_MODHOST_LV2_BUNDLE_READING_H
#define TOOLS_MODHOST_LV2_BUNDLE_READING_H

#include <string>
#include <vector>

#include "bridge/shared/module_file.h"

namespace modhost::lv2 {

struct ListedPort {
    int32_t index = -1;
    std::string symbol;
    std::string name;
    bridge::PortKind kind = bridge::PortKind::control;
};

struct ListedModule {
    std::string bundle;
    std::string stem;
    std::string name;  // doap:name
    bridge::ModuleFile file;
    std::vector<ListedPort> ports;
};

// A plug-in of a bundle this command wrote, as its module file STEM.module gives it.
struct InstalledPlugin {
    std::string stem;
    bridge::ModuleFile file;
    std::string error;  // why the file cannot be read, naming it; "" when it can
};

// Every module file of `bundle`, by stem; none when the folder is missing.
std::vector<InstalledPlugin> installedPlugins(const std::string& bundle);

// Whether `folder` is a bundle (it has a manifest.ttl).
bool isBundle(const std::string& folder);

// Every module of the bundle, by stem; false with a one-line `error` for a module file or a
// Turtle file this command did not write.
bool readBundle(const std::string& bundle, std::vector<ListedModule>* modules, std::string* error);

// The bundles in `folder`, by name.
std::vector<std::string> bundlesIn(const std::string& folder);

}  // namespace modhost::lv2

#endif
