/*
 * Builds a patch one module at a time, from the first to the last. Patch::create works out how
 * many MIDI inputs a module should have, makeModule loads its library and creates its instance
 * with that many, and connectable then checks it against the module before. The link between them
 * is PinRoles: its lists are in pin order, so position k in midiOutputs or midiInputs is the
 * number a Feed refers to. The first failure ends the build with an error text.
 */
#include "tools/modhost/engine/patch.h"

#include <algorithm>

#include "host/pin_layout.h"
#include "tools/modhost/process/library_loading.h"
#include "tools/modhost/text/number_text.h"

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

// Modules are counted from 1 in messages, so index 0 reads "module 1".
std::string moduleName(size_t k, const PatchModule& module) {
    return "module " + std::to_string(k + 1) + " (" + baseName(module.setup.library) + ")";
}

// Whether the module after `before` can take all of its MIDI, output k to input k or as its
// --feed options say; `error` says why not.
bool connectable(size_t k, const PatchModule& before, const PatchModule& after,
                 std::string* error) {
    const size_t outputs = before.roles.midiOutputs.size();
    const size_t inputs = after.roles.midiInputs.size();
    if (inputs == 0) {
        *error =
            moduleName(k, after) + " has no MIDI input to chain after " + moduleName(k - 1, before);
        return false;
    }
    if (outputs == 0) {
        *error = moduleName(k - 1, before) + " has no MIDI output to feed " + moduleName(k, after);
        return false;
    }
    // Feeds are held counted from 0 and shown counted from 1. A negative number turns into a huge
    // size_t in the casts below and is refused like one that is too high.
    for (const Feed& feed : after.setup.feeds) {
        const std::string option =
            "--feed " + std::to_string(feed.output + 1) + "=" + std::to_string(feed.input + 1);
        if (static_cast<size_t>(feed.output) >= outputs) {
            *error = option + ": " + moduleName(k - 1, before) + " has " +
                     countOf(outputs, "MIDI output");
            return false;
        }
        if (static_cast<size_t>(feed.input) >= inputs) {
            *error = option + ": " + moduleName(k, after) + " has " + countOf(inputs, "MIDI input");
            return false;
        }
    }
    // Without feeds each output needs an input of its own: 2 outputs into 3 inputs pass, 3 into 2
    // do not. With feeds, outputs may be left unconnected.
    if (after.setup.feeds.empty() && inputs < outputs) {
        *error = moduleName(k, after) + " has " + countOf(inputs, "MIDI input") + " for the " +
                 countOf(outputs, "MIDI output") + " of " + moduleName(k - 1, before) +
                 " (--feed OUT=IN chooses)";
        return false;
    }
    return true;
}

// The MIDI inputs a module after another needs: one per output of the one before, or up to the
// highest its --feed options name.
int32_t inputsFed(const ModuleSetup& setup, const PatchModule& before) {
    if (setup.feeds.empty()) {
        return static_cast<int32_t>(before.roles.midiOutputs.size());
    }
    int32_t inputs = 0;
    // Feeds into inputs 2 and 0 ask for 3 inputs, since the inputs below the highest must exist
    // too.
    for (const Feed& feed : setup.feeds) {
        inputs = std::max(inputs, feed.input + 1);
    }
    return inputs;
}

// Loads the library, works out the pin count from a probe instance's descriptions, and makes
// the instance the run uses.
bool makeModule(PatchModule* module, int32_t midiInputsWanted, std::string* error) {
    // On failure the module stays partly filled; Patch::create discards it.
    module->library = loadModuleLibrary(module->setup.library, error);
    if (module->library == nullptr) {
        return false;
    }
    module->library->getModuleProperties(0, &module->properties);
    std::vector<PinDescription> descriptions;
    {
        // The pin count is an option of creation, so an instance with default options has to be
        // asked for its descriptions first. The inner scope destroys it before the run's instance
        // is made.
        auto probe = host::HostInstance::create(*module->library, host::HostOptions(), error);
        if (probe == nullptr) {
            return false;
        }
        descriptions = probe->describePins();
    }
    module->pinCount = host::describedPinCount(descriptions);
    if (autoDuplicatedMidiInput(descriptions)) {
        // The count already holds the repeated row once, so 4 wanted inputs add 3 pins, and 0 or 1
        // adds none.
        module->pinCount += std::max(midiInputsWanted, 1) - 1;
    }
    // Laid out with the final pin count, so that connectable sees the repeated inputs as well.
    module->roles = pinRoles(host::layoutPins(descriptions, module->pinCount));
    host::HostOptions options;
    options.pinCount = module->pinCount;
    // Only the run's instance is given this observer; the probe above was made with default
    // options.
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
        // A slot without a description has no role, yet it still takes up a pin number.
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

// An empty list of setups gives an empty patch, not null. A failure returns null and destroys the
// modules made so far along with the patch.
std::unique_ptr<Patch> Patch::create(const std::vector<ModuleSetup>& setups, int32_t firstInputs,
                                     std::string* error) {
    std::unique_ptr<Patch> patch(new Patch());
    for (size_t k = 0; k < setups.size(); ++k) {
        auto module = std::make_unique<PatchModule>();
        module->setup = setups[k];
        // The module before is at the back of modules_, because each module is added only at the
        // end of its turn.
        const int32_t inputs = k == 0 ? firstInputs : inputsFed(setups[k], *patch->modules_.back());
        if (!makeModule(module.get(), inputs, error)) {
            return nullptr;
        }
        // This has to wait until the module is made, as its roles are unknown before that.
        if (k > 0 && !connectable(k, *patch->modules_.back(), *module, error)) {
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
