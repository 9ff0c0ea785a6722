/*
 * Plays a chain of modules one period at a time: the front end feeds the first, and what the last
 * one produces comes back through the sink callbacks. create() loads the chain and checks its
 * settings, configure() records rate and period, and start() prepares the engine and gathers block
 * addresses and parameters. From then on a period is apply(), midiIn() and process(), in that
 * order. Name lookups use the layouts made in create(), while values_ lets another thread read
 * what apply() last set.
 */
#include "tools/modhost/live_patch/engine_patch.h"

#include <algorithm>

#include "tools/modhost/text/pin_text.h"

namespace modhost::live {

std::unique_ptr<EnginePatch> EnginePatch::create(const std::vector<ModuleSetup>& modules,
                                                 int32_t inputs, std::string* error) {
    std::unique_ptr<EnginePatch> live(new EnginePatch());
    std::vector<ModuleSetup> setups = modules;
    if (!setups.empty()) {
        setups[0].fillsInputs = true;
    }
    // Without --inputs the count is 0, which still means one MIDI input: 0 and 1 both pass 1 here,
    // 3 passes 3.
    live->patch_ = Patch::create(setups, std::max(inputs, 1), error);
    if (live->patch_ == nullptr) {
        return nullptr;
    }
    for (size_t k = 0; k < live->patch_->size(); ++k) {
        PatchModule& module = live->patch_->module(k);
        live->layouts_.push_back(
            host::layoutPins(module.instance->describePins(), module.pinCount));
        // Each setting is resolved only to report a bad name or value early; the result is
        // dropped.
        for (const ParameterSetting& setting : module.setup.settings) {
            ResolvedSetting resolved{};
            SettingFault fault;
            if (!modhost::resolveSetting(live->layouts_.back(), setting, &resolved, &fault)) {
                *error = module.setup.library + ": " + optionFaultText(setting, fault);
                return nullptr;
            }
        }
    }
    const PatchModule& first = live->patch_->module(0);
    // Three inputs asked of a module that ended up with one are refused; 0 and 1 skip the test, as
    // neither asks for a repeat.
    if (inputs > 1 && first.roles.midiInputs.size() < static_cast<size_t>(inputs)) {
        *error = first.setup.library +
                 ": --inputs needs a module whose last pin is an auto-duplicated MIDI input";
        return nullptr;
    }
    // The engine is built on a reference to the patch: engine_ is declared after patch_ so that it
    // is destroyed first.
    live->engine_ = std::make_unique<Engine>(*live->patch_);
    live->outputs_.assign(live->patch_->module(live->patch_->size() - 1).roles.sampleOutputs.size(),
                          nullptr);
    return live;
}

EnginePatch::~EnginePatch() {
    // Also runs when create() gives up halfway, so close() has to cope with a null patch_.
    close();
}

// Reads the layouts from create(), so names are there before start(). The pins must be valid for
// that module, as nothing checks their range.
std::vector<std::string> EnginePatch::names(size_t module, const std::vector<int32_t>& pins) const {
    std::vector<std::string> out;
    for (int32_t pin : pins) {
        out.push_back(trimmedName(layouts_[module][static_cast<size_t>(pin)].description.name));
    }
    return out;
}

std::vector<std::string> EnginePatch::midiInputNames() const {
    return names(0, patch_->module(0).roles.midiInputs);
}

std::vector<std::string> EnginePatch::sampleInputNames() const {
    return names(0, patch_->module(0).roles.sampleInputs);
}

std::vector<std::string> EnginePatch::sampleOutputNames() const {
    const size_t last = patch_->size() - 1;
    return names(last, patch_->module(last).roles.sampleOutputs);
}

std::vector<std::string> EnginePatch::midiOutputNames() const {
    const size_t last = patch_->size() - 1;
    return names(last, patch_->module(last).roles.midiOutputs);
}

// Tries one module or, with a negative `module`, each in chain order until one accepts both name
// and value. It changes no module: the caller hands the result to apply(). On failure a refused
// value outranks an unknown name in `error`.
bool EnginePatch::resolveSetting(int32_t module, const std::string& name, const std::string& value,
                                 PatchSetting* setting, std::string* error) const {
    // Indexes count from 0 but the message from 1: index 2 in a chain of two gives "there is no
    // module 3 (the chain has 2)".
    if (module >= moduleCount()) {
        *error = "there is no module " + std::to_string(module + 1) + " (the chain has " +
                 std::to_string(moduleCount()) + ")";
        return false;
    }
    const size_t first = module < 0 ? 0 : static_cast<size_t>(module);
    const size_t end = module < 0 ? layouts_.size() : first + 1;
    std::string refused;
    std::string known;
    for (size_t k = first; k < end; ++k) {
        ResolvedSetting resolved{};
        SettingFault fault;
        if (modhost::resolveSetting(layouts_[k], {name, value}, &resolved, &fault)) {
            *setting = {static_cast<int32_t>(k), resolved.pin, resolved.value};
            return true;
        }
        // A module that has the name but refuses the value says what it would take.
        if (refused.empty() && fault.kind != SettingFault::Kind::noParameter) {
            // The first refusal is kept while the search goes on, since a later module may have
            // the same name and take the value.
            refused = name + " " + value + ": " + settingFaultText(fault);
        }
        known += (known.empty() ? "" : "; ") + parameterNames(k);
    }
    *error = !refused.empty()
                 ? refused
                 : "no parameter named \"" + name + "\" (" + (known.empty() ? "none" : known) + ")";
    return false;
}

std::string EnginePatch::parameterNames(size_t module) const {
    const std::vector<std::string> all = names(module, patch_->module(module).roles.parameters);
    std::string text = patch_->size() > 1 ? "module " + std::to_string(module + 1) + ": " : "";
    for (size_t p = 0; p < all.size(); ++p) {
        text += (p == 0 ? "" : ", ") + all[p];
    }
    return all.empty() ? text + "none" : text;
}

// Before start() this only fills the settings that prepare() will get; afterwards it passes
// changes to the engine, the rate first. A size outside 1 to kBlockCapacity returns false, but
// after start() a new rate still goes through.
bool EnginePatch::configure(int32_t samples, float rate, std::string* error) {
    const bool fits = samples > 0 && samples <= kBlockCapacity;
    if (!fits) {
        *error = "periods of " + std::to_string(samples) + " frames: modhost live takes 1 to " +
                 std::to_string(kBlockCapacity);
    }
    if (!started_) {
        settings_.blockSize = samples;
        // Full capacity whatever the first period is, so that going from 256 to 1024 frames later
        // moves no block and the addresses handed out stay valid.
        settings_.blockCapacity = kBlockCapacity;
        settings_.sampleRate = rate;
        return fits;
    }
    if (rate != static_cast<float>(engine_->settings().sampleRate)) {
        engine_->changeSampleRate(rate);
    }
    if (!fits || samples == engine_->settings().blockSize) {
        return fits;
    }
    if (!engine_->changeBlockSize(samples)) {
        *error = "periods of " + std::to_string(samples) +
                 " frames do not fit the blocks a module was handed";
        return false;
    }
    return true;
}

bool EnginePatch::start(MidiOutSink* sink, std::string* error) {
    sink_ = sink;
    // The last module's index, 2 in a chain of three: onEvent() and onBlock() are to hear of that
    // module.
    settings_.watched = patch_->size() - 1;
    if (!engine_->prepare(settings_, error)) {
        return false;
    }
    engine_->addSink(this);
    // With a capacity the blocks never move: the front end may keep these addresses.
    inputs_.clear();
    for (size_t i = 0; i < patch_->module(0).roles.sampleInputs.size(); ++i) {
        inputs_.push_back(engine_->sampleInput(0, i));
    }
    // What the last module's outputs hold before the first period.
    const PatchModule& last = patch_->module(patch_->size() - 1);
    for (size_t o = 0; o < outputs_.size() && o < last.roles.sampleOutputs.size(); ++o) {
        host::SampleBlock* block = last.instance->block(last.roles.sampleOutputs[o]);
        outputs_[o] = block != nullptr ? block->data() : nullptr;
    }
    started_ = true;
    return listParameters(error);
}

// Numbers the parameters across the chain and builds the reverse map. With parameters on pins 1
// and 3 of a five-pin module and on pin 0 of a two-pin one, parameterOfPin_ becomes {-1, 0, -1, 1,
// -1} and {2, -1}. It reads the modules' own tables and variables, so it has to follow prepare().
bool EnginePatch::listParameters(std::string* error) {
    parameters_.clear();
    parameterOfPin_.assign(patch_->size(), {});
    std::vector<int16_t> held;
    for (size_t k = 0; k < patch_->size(); ++k) {
        const PatchModule& module = patch_->module(k);
        const std::vector<host::PinSlot>& layout = module.instance->layout();
        parameterOfPin_[k].assign(layout.size(), -1);
        for (int32_t pin : module.roles.parameters) {
            const PinDescription& description = layout[static_cast<size_t>(pin)].description;
            PatchParameter parameter{
                static_cast<int32_t>(k), pin, trimmedName(description.name), {}};
            std::string why;
            if (!parameterChoices(description.listText, &parameter.choices, &why)) {
                *error = module.setup.library + ": the list text of " + parameter.name +
                         " is unreadable: " + why;
                return false;
            }
            parameterOfPin_[k][static_cast<size_t>(pin)] = static_cast<int32_t>(parameters_.size());
            parameters_.push_back(parameter);
            // The module only reads it; nothing runs the module yet.
            held.push_back(*static_cast<const int16_t*>(description.variable));
        }
    }
    // Atomics cannot be moved as a vector would when growing, so the array is made once the count
    // is known. parameterValue() has nothing to read before this.
    values_.reset(new std::atomic<int16_t>[held.size()]);
    for (size_t p = 0; p < held.size(); ++p) {
        values_[p].store(held[p]);
    }
    return true;
}

void EnginePatch::apply(const PatchSetting& setting) {
    const auto module = static_cast<size_t>(setting.module);
    patch_->module(module).instance->setParameter(setting.pin, setting.value);
    const int32_t index = parameterOfPin_[module][static_cast<size_t>(setting.pin)];
    if (index >= 0) {
        // Relaxed order is enough: each value stands alone and announces no other data to the
        // reading thread.
        values_[static_cast<size_t>(index)].store(setting.value, std::memory_order_relaxed);
    }
}

void EnginePatch::midiIn(int32_t input, int32_t clock, uint32_t message) {
    engine_->feed({clock, message, input});
}

void EnginePatch::process() {
    engine_->runBlock();
}

const float* EnginePatch::sampleOutput(int32_t output) const {
    return outputs_[static_cast<size_t>(output)];
}

void EnginePatch::onEvent(const EventOutcome& outcome) {
    sendOut(outcome.sent, outcome.sentCount);
}

void EnginePatch::onBlock(const BlockOutcome& outcome) {
    sendOut(outcome.sent, outcome.sentCount);
    for (size_t o = 0; o < outputs_.size() && o < outcome.outputs.count; ++o) {
        // Taken anew after each block, because renderOutputInto() can move an output into the
        // front end's buffer and sampleOutput() must then return that address.
        outputs_[o] = outcome.outputs.blocks[o].data;
    }
}

void EnginePatch::sendOut(const SentMidi* sent, size_t count) {
    for (size_t s = 0; s < count; ++s) {
        // The front end counts outputs from 0, so a message with a negative output has no port to
        // go to and is skipped.
        if (sent[s].output >= 0 && sink_ != nullptr) {
            sink_->midiOut(sent[s].output, sent[s].clock, sent[s].word);
        }
    }
}

void EnginePatch::close() {
    // A second call does nothing, such as the destructor's after an explicit close().
    if (closed_ || patch_ == nullptr) {
        return;
    }
    closed_ = true;
    for (size_t k = 0; k < patch_->size(); ++k) {
        host::HostInstance& instance = *patch_->module(k).instance;
        // Instances without a record are passed over, so a chain that was never started can be
        // closed too.
        if (instance.record() != nullptr) {
            instance.close();
        }
    }
}

}  // namespace modhost::live
