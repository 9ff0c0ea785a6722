// Starting an instance's helper, at instantiate and at each restart: the memory reset, the
// process spawned, its word awaited, its counts held against the bundle's port list.
#ifndef BRIDGE_PLUGIN_HELPER_LAUNCH_H
#define BRIDGE_PLUGIN_HELPER_LAUNCH_H

#include <cstdint>
#include <string>
#include <vector>

#include "bridge/plugin/helper_process.h"
#include "bridge/plugin/shared_block.h"
#include "bridge/shared/module_file.h"

namespace bridge::plugin {

struct HelperPlan {
    std::string program;                 // BUNDLE/modhost-lv2-helper
    std::vector<std::string> arguments;  // BUNDLE STEM.module RATE BLOCK
    ModuleFile module;
};

// How long a helper may take to open its module.
constexpr double kStartSeconds = 10.0;

HelperPlan helperPlan(const std::string& bundle, const std::string& fileName,
                      const ModuleFile& module, double rate, uint32_t block);

// False with a one-line `error` (the helper's own message when it failed), the helper ended.
bool launchHelper(const HelperPlan& plan, SharedBlock* block, HelperProcess* process,
                  std::string* error);

}  // namespace bridge::plugin

#endif
