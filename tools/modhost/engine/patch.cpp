#include "tools/modhost/engine/patch.h"

#include <algorithm>

#include "host/pin_layout.h"
#include "tools/modhost/process/library_loading.h"
#include "tools/modhost/text/number_text.h"
#include "tools/modhost/text/pin_text.h"

namespace modhost {

// Just the last description is looked at, so an auto-duplicated row further up does not count.
bool autoDuplicatedMidiInput(const std::vector<PinDescription>& descriptions) {
    if (descriptions.empty()) {
        return false;
    }
    const PinDescription& last = descriptions.back();
    return !isSkipped(last) && (last.flags & PinFlagAutoDuplicate) != 0 &&
           last.direction == PinDirection::Input && last.dataType == PinDataType::Midi;
}

namespace {

enum class Kind { midi, sample };

// Modules are counted from 1 in messages, so index 0 reads "module 1".
std::string moduleName(size_t k, const PatchModule& module) {
    return "module " + std::to_string(k + 1) + " (" + baseName(module.setup.library) + ")";
}

// A module as a refusal names it: "gain.so" in a patch of one, "module 2 (gain.so)" in a chain.
std::string moduleLabel(size_t k, size_t modules, const PatchModule& module) {
    return modules > 1 ? moduleName(k, module) : baseName(module.setup.library);
}

std::string pinName(const PatchModule& module, int32_t pin) {
    return trimmedName(module.plannedLayout[static_cast<size_t>(pin)].description.name);
}

// The position among `pins` of the first one named `name`, trailing blanks ignored; -1 for none.
int32_t positionNamed(const PatchModule& module, const std::vector<int32_t>& pins,
                      const std::string& name) {
    const std::string wanted = trimmedName(name.c_str());
    for (size_t p = 0; p < pins.size(); ++p) {
        if (pinName(module, pins[p]) == wanted) {
            return static_cast<int32_t>(p);
        }
    }
    return -1;
}

// "Volts Combined, Status", or "none".
std::string namesOf(const PatchModule& module, const std::vector<int32_t>& pins) {
    std::string names;
    for (int32_t pin : pins) {
        names += (names.empty() ? "" : ", ") + pinName(module, pin);
    }
    return names.empty() ? "none" : names;
}

const char* kindWord(Kind kind) {
    return kind == Kind::midi ? "MIDI" : "sample";
}

// "--feed Status=1": the option as the person gave it.
std::string feedText(const Feed& feed) {
    auto side = [](const std::string& name, int32_t number) {
        return name.empty() ? std::to_string(number + 1) : name;
    };
    return "--feed " + side(feed.outputName, feed.output) + "=" + side(feed.inputName, feed.input);
}

// The feeds of a module after another, sorted by kind, each named pin's number found.
struct SortedFeeds {
    std::vector<Feed> midi;
    std::vector<Feed> sample;
};

// The kind and number of a named pin among the MIDI and the sample pins given, the earlier pin
// when both kinds have the name; false when neither has it.
bool findNamed(const PatchModule& module, const std::vector<int32_t>& midiPins,
               const std::vector<int32_t>& samplePins, const std::string& name, Kind* kind,
               int32_t* number) {
    const int32_t midi = positionNamed(module, midiPins, name);
    const int32_t sample = positionNamed(module, samplePins, name);
    if (midi < 0 && sample < 0) {
        return false;
    }
    const bool isMidi = sample < 0 || (midi >= 0 && midiPins[static_cast<size_t>(midi)] <
                                                        samplePins[static_cast<size_t>(sample)]);
    *kind = isMidi ? Kind::midi : Kind::sample;
    *number = isMidi ? midi : sample;
    return true;
}

bool sortFeeds(size_t k, const PatchModule& before, const PatchModule& after, SortedFeeds* sorted,
               std::string* error) {
    const PinRoles& out = before.roles;
    const PinRoles& in = after.roles;
    const Kind numbered = !out.midiOutputs.empty() && !in.midiInputs.empty()       ? Kind::midi
                          : !out.sampleOutputs.empty() && !in.sampleInputs.empty() ? Kind::sample
                                                                                   : Kind::midi;
    for (Feed feed : after.setup.feeds) {
        Kind outputKind = numbered;
        Kind inputKind = numbered;
        if (!feed.outputName.empty() && !findNamed(before, out.midiOutputs, out.sampleOutputs,
                                                   feed.outputName, &outputKind, &feed.output)) {
            std::vector<int32_t> outputs = out.midiOutputs;
            outputs.insert(outputs.end(), out.sampleOutputs.begin(), out.sampleOutputs.end());
            std::sort(outputs.begin(), outputs.end());
            *error = feedText(feed) + ": " + moduleName(k - 1, before) + " has no output named \"" +
                     trimmedName(feed.outputName.c_str()) +
                     "\" (outputs: " + namesOf(before, outputs) + ")";
            return false;
        }
        if (!feed.inputName.empty() && !findNamed(after, in.midiInputs, in.sampleInputs,
                                                  feed.inputName, &inputKind, &feed.input)) {
            std::vector<int32_t> inputs = in.midiInputs;
            inputs.insert(inputs.end(), in.sampleInputs.begin(), in.sampleInputs.end());
            std::sort(inputs.begin(), inputs.end());
            inputs.erase(std::unique(inputs.begin(), inputs.end()), inputs.end());
            *error = feedText(feed) + ": " + moduleName(k, after) + " has no input named \"" +
                     trimmedName(feed.inputName.c_str()) + "\" (inputs: " + namesOf(after, inputs) +
                     ")";
            return false;
        }
        // A name gives its kind to a number on the other side.
        if (feed.outputName.empty()) {
            outputKind = inputKind;
        } else if (feed.inputName.empty()) {
            inputKind = outputKind;
        }
        if (outputKind != inputKind) {
            *error = feedText(feed) + ": " + trimmedName(feed.outputName.c_str()) + " is a " +
                     kindWord(outputKind) + " output and " + trimmedName(feed.inputName.c_str()) +
                     " a " + kindWord(inputKind) + " input: a feed joins two pins of one kind";
            return false;
        }
        (outputKind == Kind::midi ? sorted->midi : sorted->sample).push_back(feed);
    }
    return true;
}

// Whether anything of the module before can feed the one after; `error` says why not.
bool linkable(size_t k, const PatchModule& before, const PatchModule& after, std::string* error) {
    const PinRoles& out = before.roles;
    const PinRoles& in = after.roles;
    if ((!out.midiOutputs.empty() && !in.midiInputs.empty()) ||
        (!out.sampleOutputs.empty() && !in.sampleInputs.empty())) {
        return true;
    }
    if (in.midiInputs.empty() && in.sampleInputs.empty()) {
        *error = moduleName(k, after) + " has no MIDI or sample input to chain after " +
                 moduleName(k - 1, before);
    } else if (!in.midiInputs.empty()) {
        *error = moduleName(k - 1, before) + " has no MIDI output to feed " + moduleName(k, after);
    } else {
        *error =
            moduleName(k - 1, before) + " has no sample output to feed " + moduleName(k, after);
    }
    return false;
}

// The feeds of one kind, checked against the pins there are: those given, or output k to input
// k when none are. `outputs` and `inputs` count the pins of the kind.
bool resolveFeeds(size_t k, const PatchModule& before, const PatchModule& after, Kind kind,
                  const std::vector<Feed>& given, std::vector<Feed>* feeds, std::string* error) {
    const size_t outputs =
        (kind == Kind::midi ? before.roles.midiOutputs : before.roles.sampleOutputs).size();
    const size_t inputs =
        (kind == Kind::midi ? after.roles.midiInputs : after.roles.sampleInputs).size();
    const std::string word = kindWord(kind);
    for (const Feed& feed : given) {
        if (static_cast<size_t>(feed.output) >= outputs) {
            *error = feedText(feed) + ": " + moduleName(k - 1, before) + " has " +
                     countOf(outputs, word + " output");
            return false;
        }
        if (static_cast<size_t>(feed.input) >= inputs) {
            *error = feedText(feed) + ": " + moduleName(k, after) + " has " +
                     countOf(inputs, word + " input");
            return false;
        }
        // A MIDI input merges what reaches it; a block of samples has one source.
        for (const Feed& earlier : *feeds) {
            if (kind == Kind::sample && earlier.input == feed.input) {
                *error = feedText(feed) + ": " + moduleName(k, after) + "'s sample input " +
                         pinName(after, after.roles.sampleInputs[static_cast<size_t>(feed.input)]) +
                         " is fed already (" + feedText(earlier) + ")";
                return false;
            }
        }
        feeds->push_back(feed);
    }
    if (!given.empty() || outputs == 0 || inputs == 0) {
        return true;
    }
    if (inputs < outputs) {
        *error = moduleName(k, after) + " has " + countOf(inputs, word + " input") + " for the " +
                 countOf(outputs, word + " output") + " of " + moduleName(k - 1, before) +
                 " (--feed OUT=IN chooses)";
        return false;
    }
    for (size_t o = 0; o < outputs; ++o) {
        feeds->push_back({static_cast<int32_t>(o), static_cast<int32_t>(o)});
    }
    return true;
}

// The sample input a --input names: its name, or its number among the sample inputs from 1.
bool resolveFilled(const std::string& label, const PatchModule& module, const FilledInput& filled,
                   int32_t* input, std::string* error) {
    const std::vector<int32_t>& inputs = module.roles.sampleInputs;
    int64_t number = 0;
    if (parseWholeNumber(filled.pin, 1, 1 << 16, &number)) {
        if (static_cast<size_t>(number) > inputs.size()) {
            *error = filled.option + ": " + label + " has " +
                     countOf(static_cast<int64_t>(inputs.size()), "sample input");
            return false;
        }
        *input = static_cast<int32_t>(number - 1);
        return true;
    }
    *input = positionNamed(module, inputs, filled.pin);
    if (*input < 0) {
        *error = filled.option + ": " + label + " has no sample input named \"" +
                 trimmedName(filled.pin.c_str()) + "\" (sample inputs: " + namesOf(module, inputs) +
                 ")";
        return false;
    }
    return true;
}

// Every sample input fed once: by the module before, by the front end (--input, or all of
// them), never by both.
bool feedsEveryInput(size_t k, size_t modules, PatchModule* module, std::string* error) {
    const std::string label = moduleLabel(k, modules, *module);
    const std::vector<int32_t>& inputs = module->roles.sampleInputs;
    std::vector<std::string> fedBy(inputs.size());
    for (const Feed& feed : module->sampleFeeds) {
        fedBy[static_cast<size_t>(feed.input)] = "module " + std::to_string(k);
    }
    for (const FilledInput& filled : module->setup.filledInputs) {
        int32_t input = -1;
        if (!resolveFilled(label, *module, filled, &input, error)) {
            return false;
        }
        std::string& by = fedBy[static_cast<size_t>(input)];
        if (!by.empty()) {
            *error = filled.option + ": sample input " +
                     pinName(*module, inputs[static_cast<size_t>(input)]) + " of " + label +
                     " is fed already, by " + by;
            return false;
        }
        by = filled.option;
        module->filledInputs.push_back(input);
    }
    for (size_t i = 0; i < inputs.size() && !module->setup.fillsInputs; ++i) {
        if (fedBy[i].empty()) {
            const std::string name = pinName(*module, inputs[i]);
            *error = label + ": nothing feeds sample input " + name + " (" +
                     (k > 0 ? "--feed OUT=" + name + " or " : "") + "--input " + name +
                     "=FILE.wav)";
            return false;
        }
    }
    return true;
}

// Loads the library and probes its descriptions; the planned table has one pin per description
// not skipped, and more for an auto-duplicated MIDI input once the count is known.
bool loadModule(PatchModule* module, std::vector<PinDescription>* descriptions,
                std::string* error) {
    module->library = loadModuleLibrary(module->setup.library, error);
    if (module->library == nullptr) {
        return false;
    }
    module->library->getModuleProperties(0, &module->properties);
    auto probe = host::HostInstance::create(*module->library, host::HostOptions(), error);
    if (probe == nullptr) {
        return false;
    }
    *descriptions = probe->describePins();
    module->pinCount = host::describedPinCount(*descriptions);
    module->plannedLayout = host::layoutPins(*descriptions, module->pinCount);
    module->roles = pinRoles(module->plannedLayout);
    return true;
}

// The MIDI inputs a module after another needs: one per MIDI output of the one before, or up to
// the highest its MIDI feeds name.
int32_t midiInputsFed(const std::vector<Feed>& midiFeeds, const PatchModule& before) {
    if (midiFeeds.empty()) {
        return static_cast<int32_t>(before.roles.midiOutputs.size());
    }
    int32_t inputs = 0;
    for (const Feed& feed : midiFeeds) {
        inputs = std::max(inputs, feed.input + 1);
    }
    return inputs;
}

// Makes module k: loads it, works out its pin count (from the MIDI the module before sends it
// when it repeats its MIDI input), makes the instance the run uses and resolves its feeds.
bool makeModule(size_t k, size_t modules, const PatchModule* before, int32_t firstInputs,
                PatchModule* module, std::string* error) {
    std::vector<PinDescription> descriptions;
    if (!loadModule(module, &descriptions, error)) {
        return false;
    }
    SortedFeeds sorted;
    // A feed that names its pins says what it joins before the kinds of the modules are weighed.
    if (before != nullptr && (!sortFeeds(k, *before, *module, &sorted, error) ||
                              !linkable(k, *before, *module, error))) {
        return false;
    }
    if (autoDuplicatedMidiInput(descriptions)) {
        const int32_t wanted =
            before == nullptr ? firstInputs : midiInputsFed(sorted.midi, *before);
        module->pinCount += std::max(wanted, 1) - 1;
        module->plannedLayout = host::layoutPins(descriptions, module->pinCount);
        module->roles = pinRoles(module->plannedLayout);
    }
    host::HostOptions options;
    options.pinCount = module->pinCount;
    options.observer = std::make_shared<host::HostObserver>();
    module->instance = host::HostInstance::create(*module->library, options, error);
    if (module->instance == nullptr) {
        return false;
    }
    if (before != nullptr &&
        (!resolveFeeds(k, *before, *module, Kind::midi, sorted.midi, &module->midiFeeds, error) ||
         !resolveFeeds(k, *before, *module, Kind::sample, sorted.sample, &module->sampleFeeds,
                       error))) {
        return false;
    }
    return feedsEveryInput(k, modules, module, error);
}

}  // namespace

PinRoles pinRoles(const std::vector<host::PinSlot>& layout) {
    PinRoles roles;
    for (size_t pin = 0; pin < layout.size(); ++pin) {
        const PinDescription& description = layout[pin].description;
        const auto index = static_cast<int32_t>(pin);
        if (layout[pin].descriptionIndex < 0) {
            continue;
        }
        if (description.direction == PinDirection::Output) {
            if (description.dataType == PinDataType::SampleBuffer) {
                roles.sampleOutputs.push_back(index);
            } else if (description.dataType == PinDataType::Midi) {
                roles.midiOutputs.push_back(index);
            }
        } else if (description.dataType == PinDataType::Midi) {
            roles.midiInputs.push_back(index);
        } else if (description.dataType == PinDataType::SampleBuffer) {
            roles.sampleInputs.push_back(index);
        } else if (description.dataType == PinDataType::Int16 && description.variable != nullptr) {
            roles.parameters.push_back(index);
        }
    }
    return roles;
}

std::unique_ptr<Patch> Patch::create(const std::vector<ModuleSetup>& setups, int32_t firstInputs,
                                     std::string* error) {
    std::unique_ptr<Patch> patch(new Patch());
    for (size_t k = 0; k < setups.size(); ++k) {
        auto module = std::make_unique<PatchModule>();
        module->setup = setups[k];
        const PatchModule* before = k == 0 ? nullptr : patch->modules_.back().get();
        if (!makeModule(k, setups.size(), before, firstInputs, module.get(), error)) {
            return nullptr;
        }
        patch->modules_.push_back(std::move(module));
    }
    return patch;
}

// Both kinds of slash separate, and the later one counts. A path without a slash comes back whole,
// and one that ends in a slash gives an empty name.
std::string baseName(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace modhost
