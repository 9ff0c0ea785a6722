/*
 * Reads a module file whole and parses it, then separately checks its port counts against the
 * shared memory's fixed arrays. Loading does not apply the limits, so a caller that needs them
 * must call withinPortLimits() as well.
 */
#include "bridge/plugin/module_file_load.h"

#include <fstream>
#include <sstream>

#include "bridge/shared/bridge_memory.h"

namespace bridge::plugin {

namespace {

// Indexed by PortKind's numeric value, so the order here must follow that enum.
constexpr uint32_t kMostOfKind[5] = {kMaxMidiInputs, kMaxMidiOutputs, kMaxSignalOutputs,
                                     kMaxSignalInputs, kMaxControls};

}  // namespace

bool loadModuleFile(const std::string& path, ModuleFile* module, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = path + ": cannot be read";
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    if (!readModuleFile(text.str(), module, error)) {
        *error = path + ": " + *error;
        return false;
    }
    return true;
}

bool withinPortLimits(const std::string& path, const ModuleFile& module, std::string* error) {
    for (int kind = 0; kind < 5; ++kind) {
        // A count equal to the limit passes: 16 MIDI outputs fit, 17 do not. The first kind over
        // its limit ends the check.
        if (portCount(module, static_cast<PortKind>(kind)) > kMostOfKind[kind]) {
            *error = path + ": more " + portKindWord(static_cast<PortKind>(kind)) + " ports than " +
                     std::to_string(kMostOfKind[kind]);
            return false;
        }
    }
    return true;
}

}  // namespace bridge::plugin
