// A patch: one or more module instances in a row, the MIDI outputs of each feeding the MIDI
// inputs of the next.
#ifndef TOOLS_MODHOST_ENGINE_PATCH_H
#define TOOLS_MODHOST_ENGINE_PATCH_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/host_instance.h"
#include "host/module_library.h"
#include "module_abi/module_properties.h"
#include "tools/modhost/engine/parameter_setting.h"

namespace modhost {

// A --set that waits for its time in the run ("--at SECONDS --set NAME=VALUE").
struct TimedSetting {
    double seconds;
    ParameterSetting setting;
};

// Which MIDI output of the module before feeds which MIDI input, each counted from 0.
struct Feed {
    int32_t output;
    int32_t input;
};

// One module of a patch as a person names it: its library, its --set options (those stored
// after open, those at a time of the run) and, after the first, what feeds its MIDI inputs
// (none given: output k to input k).
struct ModuleSetup {
    std::string library;
    std::vector<ParameterSetting> settings;
    std::vector<TimedSetting> timedSettings = {};
    std::vector<Feed> feeds = {};
};

// The pins of an instance's table by what a host does with them, in pin order.
struct PinRoles {
    std::vector<int32_t> midiInputs;
    std::vector<int32_t> midiOutputs;
    std::vector<int32_t> sampleOutputs;
    // Int16 inputs with a variable: what --set stores into.
    std::vector<int32_t> parameters;
};

PinRoles pinRoles(const std::vector<host::PinSlot>& layout);

// Whether the last description is an auto-duplicated MIDI input: the row a host repeats as often
// as it chooses (the selector's inputs).
bool autoDuplicatedMidiInput(const std::vector<PinDescription>& descriptions);

// A module of a patch: its library, its properties, its instance (made, not yet prepared or
// opened) and its pins. The library outlives the instance.
struct PatchModule {
    ModuleSetup setup;
    std::unique_ptr<host::ModuleLibrary> library;
    ModuleProperties properties{};
    std::unique_ptr<host::HostInstance> instance;
    int32_t pinCount = 0;
    // From the descriptions until the instance is prepared, then from its own table.
    PinRoles roles;
};

class Patch {
  public:
    // Loads each library and makes its instance. A module whose last description is an
    // auto-duplicated MIDI input gets `firstInputs` of them when it is the first, or one per MIDI
    // output of the module before it otherwise; any other module gets one pin per description
    // not skipped. Null with a one-line `error` when a library cannot be loaded or refuses, or
    // when a module cannot take the MIDI of the one before it.
    static std::unique_ptr<Patch> create(const std::vector<ModuleSetup>& setups,
                                         int32_t firstInputs, std::string* error);

    size_t size() const { return modules_.size(); }
    PatchModule& module(size_t k) { return *modules_[k]; }
    const PatchModule& module(size_t k) const { return *modules_[k]; }

  private:
    Patch() = default;
    std::vector<std::unique_ptr<PatchModule>> modules_;
};

// "quorvel.so" for ".../quorvel.so".
std::string baseName(const std::string& path);

}  // namespace modhost

#endif
