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
    // The host's word on its audio threads' SCHED_FIFO priority (HostFeatures::schedPriority),
    // which the helper's processing thread takes; 0 when it said none.
    int32_t hostPriority = 0;
};

// How long a helper may take to open its module.
constexpr double kStartSeconds = 10.0;

HelperPlan helperPlan(const std::string& bundle, const std::string& fileName,
                      const ModuleFile& module, double rate, uint32_t block);

// False with a one-line `error` (the helper's own message when it failed), the helper ended.
bool launchHelper(const HelperPlan& plan, SharedBlock* block, HelperProcess* process,
                  std::string* error);

// A ready helper's line on a protection of the host this system lacks, for the host's log; empty
// when it has them all.
std::string helperNote(const SharedBlock& block);

}  // namespace bridge::plugin

#endif
