// A patch: one or more module instances in a row, the outputs of each feeding the inputs of the
// next, MIDI outputs MIDI inputs and sample-buffer outputs sample-buffer inputs.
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

// Which output of the module before feeds which input ("--feed OUT=IN"): two pins of one kind,
// MIDI or sample-buffer. Each is given by its number among the pins of its kind, counted from 0,
// or by its name (the number then -1). Numbers alone are MIDI pins when the module before has a
// MIDI output and this one a MIDI input, sample-buffer pins otherwise; a name gives its kind to
// a number on the other side.
struct Feed {
    int32_t output;
    int32_t input;
    std::string outputName = {};
    std::string inputName = {};
};

// A sample-buffer input that the front end fills before each block (play's --input): the pin
// by its name or its number among the module's sample inputs (from 1), as a person gives it,
// and the option that gave it, which a refusal names.
struct FilledInput {
    std::string pin;
    std::string option;
};

// One module of a patch as a person names it: its library, its --set options (those stored
// after open, those at a time of the run), after the first what feeds its inputs (none given
// for a kind: output k to input k of that kind), and the sample inputs the front end fills.
struct ModuleSetup {
    std::string library;
    std::vector<ParameterSetting> settings;
    std::vector<TimedSetting> timedSettings = {};
    std::vector<Feed> feeds = {};
    std::vector<FilledInput> filledInputs = {};
    // True: the front end fills every sample input that no feed reaches (live's JACK ports, the
    // bridge's input ports), as it feeds the first module's MIDI inputs.
    bool fillsInputs = false;
};

// The pins of an instance's table by what a host does with them, in pin order.
struct PinRoles {
    std::vector<int32_t> midiInputs;
    std::vector<int32_t> midiOutputs;
    std::vector<int32_t> sampleInputs;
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
    // The pin table as the pin count lays it out, known before the instance is prepared.
    std::vector<host::PinSlot> plannedLayout;
    // From the descriptions until the instance is prepared, then from its own table.
    PinRoles roles;
    // What the module before feeds, by kind, each pin counted from 0 among its kind's: the
    // feeds given, or output k to input k. Empty for the first module.
    std::vector<Feed> midiFeeds;
    std::vector<Feed> sampleFeeds;
    // For each of setup.filledInputs, the sample input it names, counted from 0.
    std::vector<int32_t> filledInputs;
};

class Patch {
  public:
    // Loads each library and makes its instance. A module whose last description is an
    // auto-duplicated MIDI input gets `firstInputs` of them when it is the first, or one per MIDI
    // output of the module before it otherwise; any other module gets one pin per description
    // not skipped. Null with a one-line `error` when a library cannot be loaded or refuses, when
    // nothing of a module can feed the next, when a feed names no pin or joins pins of two
    // kinds, or when a sample input is fed by nothing or twice.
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
