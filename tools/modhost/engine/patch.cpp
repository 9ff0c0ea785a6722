#include "tools/modhost/engine/patch.h"

#include <algorithm>

#include "host/pin_layout.h"
#include "tools/modhost/process/library_loading.h"

namespace modhost {

namespace {

bool autoDuplicatedMidiInput(const std::vector<PinDescription>& descriptions) {
    if (descriptions.empty()) {
        return false;
    }
    const PinDescription& last = descriptions.back();
    return !isSkipped(last) && (last.flags & PinFlagAutoDuplicate) != 0 &&
           last.direction == PinDirection::Input && last.dataType == PinDataType::Midi;
}

std::string moduleName(size_t k, const PatchModule& module) {
    return "module " + std::to_string(k + 1) + " (" + baseName(module.setup.library) + ")";
}

// Whether the module after `before` can take all of its MIDI; `error` says why not.
bool connectable(size_t k, const PatchModule& before, const PatchModule& after,
                 std::string* error) {
    const size_t outputs = before.roles.midiOutputs.size();
    const size_t inputs = after.roles.midiInputs.size();
    if (inputs == 0) {
        *error =
            moduleName(k, after) + " has no MIDI input to chain after " + moduleName(k - 1, before);
    } else if (outputs == 0) {
        *error = moduleName(k - 1, before) + " has no MIDI output to feed " + moduleName(k, after);
    } else if (inputs < outputs) {
        *error = moduleName(k, after) + " has " + std::to_string(inputs) + " MIDI inputs for the " +
                 std::to_string(outputs) + " MIDI outputs of " + moduleName(k - 1, before);
    } else {
        return true;
    }
    return false;
}

// Loads the library, works out the pin count from a probe instance's descriptions, and makes
// the instance the run uses.
bool makeModule(PatchModule* module, int32_t midiInputsWanted, std::string* error) {
    module->library = loadModuleLibrary(module->setup.library, error);
    if (module->library == nullptr) {
        return false;
    }
    module->library->getModuleProperties(0, &module->properties);
    std::vector<PinDescription> descriptions;
    {
        auto probe = host::HostInstance::create(*module->library, host::HostOptions(), error);
        if (probe == nullptr) {
            return false;
        }
        descriptions = probe->describePins();
    }
    module->pinCount = host::describedPinCount(descriptions);
    if (autoDuplicatedMidiInput(descriptions)) {
        module->pinCount += std::max(midiInputsWanted, 1) - 1;
    }
    module->roles = pinRoles(host::layoutPins(descriptions, module->pinCount));
    host::HostOptions options;
    options.pinCount = module->pinCount;
    options.observer = std::make_shared<host::HostObserver>();
    module->instance = host::HostInstance::create(*module->library, options, error);
    return module->instance != nullptr;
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
        const int32_t inputs =
            k == 0 ? firstInputs
                   : static_cast<int32_t>(patch->modules_.back()->roles.midiOutputs.size());
        if (!makeModule(module.get(), inputs, error)) {
            return nullptr;
        }
        if (k > 0 && !connectable(k, *patch->modules_.back(), *module, error)) {
            return nullptr;
        }
        patch->modules_.push_back(std::move(module));
    }
    return patch;
}

std::string baseName(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace modhost
