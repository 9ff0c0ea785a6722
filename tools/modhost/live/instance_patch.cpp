/*
 * Plays a chain of loaded modules block by block. create loads each stage and sorts its pins into
 * MIDI inputs, MIDI outputs and sample outputs; configure sets block size and rate, and start
 * opens the instances and applies the stage settings. In a period the clock is set first, then
 * settings and MIDI go in, then the modules process from first to last. MIDI that a module sends
 * comes back through its request observer to route, which hands it to the next module or, at the
 * end of the chain, to the sink.
 */
#include "tools/modhost/live/instance_patch.h"

#include <algorithm>

#include "tools/modhost/library_loading.h"
#include "tools/modhost/pin_text.h"

namespace modhost::live {

namespace {

bool autoDuplicatedMidiInput(const std::vector<PinDescription>& descriptions) {
    if (descriptions.empty()) {
        return false;
    }
    const PinDescription& last = descriptions.back();
    return !isSkipped(last) && (last.flags & PinFlagAutoDuplicate) != 0 &&
           last.direction == PinDirection::Input && last.dataType == PinDataType::Midi;
}

}  // namespace

std::unique_ptr<InstancePatch> InstancePatch::create(const std::vector<PatchStage>& stages,
                                                     int32_t inputs, std::string* error) {
    std::unique_ptr<InstancePatch> patch(new InstancePatch());
    for (size_t k = 0; k < stages.size(); ++k) {
        // Later modules are fed by the one before them, so they get 0, which leaves their pins as
        // described. On failure the patch is dropped, and its destructor closes the modules added
        // so far.
        if (!patch->addModule(stages[k], k == 0 ? inputs : 0, error)) {
            return nullptr;
        }
        const Module& added = patch->modules_.back();
        if (added.midiInputs.empty()) {
            *error = stages[k].library + ": the module has no MIDI input" +
                     (k == 0 ? " to play live" : " for the module before it to feed");
            return nullptr;
        }
    }
    return patch;
}

InstancePatch::~InstancePatch() {
    close();
}

bool InstancePatch::addModule(const PatchStage& stage, int32_t inputs, std::string* error) {
    // Built in a local and moved into modules_ at the end, so a failed stage leaves no half-built
    // entry. Module declares library before instance, so the instance is destroyed first.
    Module module;
    module.library = loadModuleLibrary(stage.library, error);
    if (module.library == nullptr) {
        return false;
    }
    host::HostOptions options;
    {
        // This instance only yields the pin descriptions: the pin count must be in the options
        // before the instance that plays is created. It is gone when the block ends.
        auto probe = host::HostInstance::create(*module.library, options, error);
        if (probe == nullptr) {
            return false;
        }
        const std::vector<PinDescription> descriptions = probe->describePins();
        options.pinCount = host::describedPinCount(descriptions);
        if (inputs > 0 && !autoDuplicatedMidiInput(descriptions)) {
            *error = stage.library + ": --inputs needs a module whose last pin is an " +
                     "auto-duplicated MIDI input";
            return false;
        }
        // One such input is already among the described pins: 5 described pins and 4 inputs give a
        // pinCount of 8. With 0 or 1 the count stays as described.
        if (inputs > 1) {
            options.pinCount += inputs - 1;
        }
    }
    options.recordRequests = false;
    module.instance = host::HostInstance::create(*module.library, options, error);
    if (module.instance == nullptr) {
        return false;
    }
    module.instance->prepare();
    const std::vector<host::PinSlot>& layout = module.instance->layout();
    for (const ParameterSetting& setting : stage.settings) {
        // Resolving here makes a wrong name or value fail in create; start applies the results
        // once the instance is open.
        ResolvedSetting resolved{};
        if (!modhost::resolveSetting(layout, setting, &resolved, error)) {
            *error = stage.library + ": " + *error;
            return false;
        }
        module.settings.push_back(resolved);
    }
    // Runs parallel to the layout: MIDI outputs at pins 2 and 5 give outputNumber[2] = 0 and
    // outputNumber[5] = 1, and the other pins keep -1.
    module.outputNumber.assign(layout.size(), -1);
    for (size_t pin = 0; pin < layout.size(); ++pin) {
        const PinDescription& description = layout[pin].description;
        if (layout[pin].descriptionIndex < 0) {
            continue;
        }
        const auto number = static_cast<int32_t>(pin);
        if (description.direction == PinDirection::Input &&
            description.dataType == PinDataType::Midi) {
            module.midiInputs.push_back(number);
        } else if (description.direction == PinDirection::Output &&
                   description.dataType == PinDataType::Midi) {
            module.outputNumber[pin] = static_cast<int32_t>(module.midiOutputs.size());
            module.midiOutputs.push_back(number);
        } else if (description.direction == PinDirection::Output &&
                   description.dataType == PinDataType::SampleBuffer) {
            module.sampleOutputs.push_back(number);
        }
    }
    modules_.push_back(std::move(module));
    return true;
}

std::vector<std::string> InstancePatch::names(const Module& module,
                                              const std::vector<int32_t>& pins) const {
    std::vector<std::string> out;
    for (int32_t pin : pins) {
        out.push_back(
            trimmedName(module.instance->layout()[static_cast<size_t>(pin)].description.name));
    }
    return out;
}

// A name's place in these lists is the number midiIn, sampleOutput and the sink use. The chain
// needs at least one module here.
std::vector<std::string> InstancePatch::midiInputNames() const {
    return names(modules_.front(), modules_.front().midiInputs);
}

std::vector<std::string> InstancePatch::sampleOutputNames() const {
    return names(modules_.back(), modules_.back().sampleOutputs);
}

std::vector<std::string> InstancePatch::midiOutputNames() const {
    return names(modules_.back(), modules_.back().midiOutputs);
}

bool InstancePatch::resolveSetting(int32_t module, const std::string& name,
                                   const std::string& value, PatchSetting* setting,
                                   std::string* error) const {
    if (module >= moduleCount()) {
        *error = "there is no module " + std::to_string(module + 1) + " (the chain has " +
                 std::to_string(moduleCount()) + ")";
        return false;
    }
    // A negative module searches the whole chain and the first match wins; module 1 gives the
    // range from 1 up to, not including, 2.
    const size_t first = module < 0 ? 0 : static_cast<size_t>(module);
    const size_t last = module < 0 ? modules_.size() : first + 1;
    // "no parameter named" from one module gives way to a refused value from a later one. The test
    // depends on the wording modhost::resolveSetting uses, so the two must change together.
    std::string firstError;
    for (size_t k = first; k < last; ++k) {
        ResolvedSetting resolved{};
        std::string why;
        if (modhost::resolveSetting(modules_[k].instance->layout(), {name, value}, &resolved,
                                    &why)) {
            *setting = {static_cast<int32_t>(k), resolved.pin, resolved.value};
            return true;
        }
        // A name that the module has, with a value it refuses, is the error to show.
        if (firstError.empty() || why.find("no parameter named") == std::string::npos) {
            firstError = why;
        }
    }
    *error = firstError;
    return false;
}

void InstancePatch::configure(int32_t samples, float rate) {
    for (Module& module : modules_) {
        host::HostInstance& instance = *module.instance;
        if (rate != rate_) {
            instance.setSampleRate(rate);
        }
        if (samples == samples_) {
            continue;
        }
        // A new block goes on with the value the old one ended with: the modules write their
        // outputs only when something changes, so the host keeps the signal.
        std::vector<float> held;
        // Read before setBlockSize, while the old samples are still there, and kept in the order
        // of sampleOutputs. A block ending at 0.5 fills the new one with 0.5; before start, 0 is
        // used.
        for (int32_t pin : module.sampleOutputs) {
            host::SampleBlock* block = instance.block(pin);
            held.push_back(started_ && block != nullptr && block->samples() > 0
                               ? block->data()[block->samples() - 1]
                               : 0.0f);
        }
        instance.setBlockSize(samples);
        for (size_t o = 0; o < held.size(); ++o) {
            host::SampleBlock* block = instance.block(module.sampleOutputs[o]);
            if (block != nullptr && block->data() != nullptr) {
                std::fill_n(block->data(), block->samples(), held[o]);
            }
        }
    }
    // Stored after the loop, because each module is compared with the old values.
    samples_ = samples;
    rate_ = rate;
    findOutputBlocks();
}

void InstancePatch::findOutputBlocks() {
    const Module& last = modules_.back();
    outputBlocks_.clear();
    for (int32_t pin : last.sampleOutputs) {
        host::SampleBlock* block = last.instance->block(pin);
        outputBlocks_.push_back(block != nullptr ? block->data() : nullptr);
    }
}

void InstancePatch::start(MidiOutSink* sink) {
    // The sink and a module's observer are set before that module opens, so MIDI it sends while
    // opening or taking its settings is routed.
    sink_ = sink;
    for (size_t k = 0; k < modules_.size(); ++k) {
        host::HostInstance& instance = *modules_[k].instance;
        instance.setRequestObserver([this, k](const host::HostRequest& request) {
            if (request.opcode == HostOpcode::sendMidi) {
                route(k, request.index, request.pointerAsClock(),
                      static_cast<uint32_t>(request.value));
            }
        });
        instance.open();
        for (const ResolvedSetting& setting : modules_[k].settings) {
            instance.setParameter(setting.pin, setting.value);
        }
    }
    started_ = true;
    findOutputBlocks();
}

// Works with output numbers, not pins: a message from pin 5 with outputNumber 1 goes to input 1 of
// the next module. If that module sends MIDI in turn, its observer calls route again with the next
// index, so the recursion ends at the last module.
void InstancePatch::route(size_t from, int32_t pin, int32_t clock, uint32_t message) {
    const Module& module = modules_[from];
    if (pin < 0 || static_cast<size_t>(pin) >= module.outputNumber.size() ||
        module.outputNumber[static_cast<size_t>(pin)] < 0) {
        return;
    }
    const int32_t output = module.outputNumber[static_cast<size_t>(pin)];
    if (from + 1 == modules_.size()) {
        if (sink_ != nullptr) {
            sink_->midiOut(output, clock, message);
        }
        return;
    }
    Module& next = modules_[from + 1];
    // An output without an input of the same number in the next module is dropped.
    if (static_cast<size_t>(output) < next.midiInputs.size()) {
        next.instance->sendMidi(clock, static_cast<int32_t>(message), output);
    }
}

void InstancePatch::beginPeriod(int32_t clock) {
    for (Module& module : modules_) {
        module.instance->setClock(clock);
    }
}

// The module index is not checked, so the setting must come from this patch's resolveSetting.
void InstancePatch::apply(const PatchSetting& setting) {
    modules_[static_cast<size_t>(setting.module)].instance->setParameter(setting.pin,
                                                                         setting.value);
}

void InstancePatch::midiIn(int32_t input, int32_t clock, uint32_t message) {
    modules_.front().instance->sendMidi(clock, static_cast<int32_t>(message), input);
}

// The order matters: MIDI a module sends while processing reaches the next one before that one
// processes the same block.
void InstancePatch::process() {
    for (Module& module : modules_) {
        module.instance->process();
    }
}

// Null when the pin has no block. The pointer holds until the block size changes, so callers fetch
// it again rather than keep it.
const float* InstancePatch::sampleOutput(int32_t output) const {
    return outputBlocks_[static_cast<size_t>(output)];
}

bool InstancePatch::blocksIntact() const {
    for (const Module& module : modules_) {
        if (module.instance != nullptr && !module.instance->guardsIntact()) {
            return false;
        }
    }
    return true;
}

// The destructor calls this too, after an explicit close or when create gave up partway, so it has
// to bear repeated calls.
void InstancePatch::close() {
    for (Module& module : modules_) {
        if (module.instance != nullptr && module.instance->record() != nullptr) {
            module.instance->close();
        }
    }
}

}  // namespace modhost::live
