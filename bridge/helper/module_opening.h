// The module a bundle's module file names, opened as modhost live opens it and held against the
// ports the file lists, which are the ports the plug-in shows the host.
#ifndef BRIDGE_HELPER_MODULE_OPENING_H
#define BRIDGE_HELPER_MODULE_OPENING_H

#include <cstdint>
#include <memory>
#include <string>

#include "bridge/helper/helper_arguments.h"
#include "bridge/shared/module_file.h"
#include "tools/modhost/live_patch/engine_patch.h"

namespace bridge {

// What the module has of each kind of port, as the header carries it.
struct ModuleCounts {
    uint32_t midiInputs = 0;
    uint32_t midiOutputs = 0;
    uint32_t signalOutputs = 0;
    uint32_t signalInputs = 0;
    uint32_t controls = 0;
};

struct OpenedModule {
    ModuleFile file;
    std::string library;  // the path it was loaded from
    std::unique_ptr<modhost::live::EnginePatch> patch;
    ModuleCounts counts;
};

// The bundle's module file read; false with a one-line `error` naming the file.
bool readBundleModuleFile(const HelperArguments& arguments, ModuleFile* file, std::string* error);

// Resolves and checks the library, loads it, configures the block and rate, starts it with
// `sink`, and checks its ports against the file's. False with a one-line `error`.
bool openModule(const HelperArguments& arguments, const ModuleFile& file,
                modhost::live::MidiOutSink* sink, OpenedModule* opened, std::string* error);

}  // namespace bridge

#endif
