// What install learns of a module library: its texts and the ports its pin table makes. The
// library is loaded in a guarded child process, as `modhost info` loads it, so that a module
// that crashes or hangs as it loads never takes modhost down or leaves a bundle half made; the
// child hands what it learnt back through memory the two share.
#ifndef TOOLS_MODHOST_LV2_MODULE_DESCRIPTION_H
#define TOOLS_MODHOST_LV2_MODULE_DESCRIPTION_H

#include <cstdint>
#include <string>
#include <vector>

#include "tools/modhost/lv2/port_plan.h"

namespace modhost::lv2 {

struct ModuleDescription {
    std::string name;
    std::string identifier;
    std::string about;
    bool hasName = false;
    bool hasAbout = false;
    // The count of the auto-duplicated MIDI input, 0 for a module without one.
    int32_t inputs = 0;
    std::vector<PlannedPort> ports;
};

// Loads `library` in a child process under the time limit of `modhost info`, with the
// auto-duplicated MIDI input (if any) repeated `inputs` times. 0 with `description` filled;
// otherwise the exit code the command ends with, the one line on stderr already written by the
// child or its guard (2 for a file that is no module library of this interface, 1 for a module
// that crashed or hung, 130 when interrupted).
int describeModule(const std::string& library, int32_t inputs, ModuleDescription* description);

// The description as bytes and back, for the way from the child to the parent.
std::string encodeDescription(const ModuleDescription& description);
bool decodeDescription(const std::string& bytes, ModuleDescription* description);

}  // namespace modhost::lv2

#endif
