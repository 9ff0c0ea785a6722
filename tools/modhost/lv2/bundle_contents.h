// The texts of a bundle: each module's Turtle and module file, and the manifest naming them.
// Nothing in them depends on the time or the place of the install but the module file's
// library path, so that installing the same libraries again writes the same bytes.
#ifndef TOOLS_MODHOST_LV2_BUNDLE_CONTENTS_H
#define TOOLS_MODHOST_LV2_BUNDLE_CONTENTS_H

#include <cstdint>
#include <string>
#include <vector>

#include "tools/modhost/lv2/module_description.h"

namespace modhost::lv2 {

// The bundle's file names of the bridge's two programs.
extern const char kPluginFileName[];
extern const char kHelperFileName[];

struct BundleSettings {
    bool audioOutputs = false;
    int32_t priority = 0;
    // The local name of the LV2 class every plug-in gets (--class), or "" for each the class
    // of its ports.
    std::string pluginClass;
};

// One module of the bundle.
struct BundleModule {
    std::string library;  // as the module file names it: absolute, or lib/NAME inside the bundle
    ModuleDescription description;
    std::string uri;
    std::string stem;  // unless another plug-in of the bundle has it
    std::string name;  // doap:name: the module's name, or its identifier, and its variant words
    std::string pluginClass;           // an LV2 core class's local name, "ConverterPlugin"
    std::vector<std::string> symbols;  // by port index
};

// The URI, stem, name, class and symbols of a described module.
BundleModule bundleModule(const std::string& library, const ModuleDescription& description,
                          const BundleSettings& settings);

// The plug-in's entry in the manifest.
struct ManifestEntry {
    std::string uri;
    std::string stem;
};

// STEM.ttl: the plug-in, its features and its ports.
std::string moduleTurtle(const BundleModule& module, const BundleSettings& settings);
// STEM.module.
std::string moduleFile(const BundleModule& module, const BundleSettings& settings);
// manifest.ttl: every plug-in's URI, the plug-in binary and its STEM.ttl, by stem.
std::string manifestTurtle(std::vector<ManifestEntry> entries);

}  // namespace modhost::lv2

#endif
