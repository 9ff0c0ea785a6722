#include "tools/modhost/engine/engine.h"

#include <algorithm>

namespace modhost {

bool Engine::prepare(const EngineSettings& settings, std::string* error) {
    if (prepared_) {
        *error = "the engine is prepared already";
        return false;
    }
    if (settings.watched >= patch_.size()) {
        *error = "the patch has no module " + std::to_string(settings.watched + 1) + " to watch";
        return false;
    }
    if (settings.blockSize <= 0) {
        *error = "blocks of " + std::to_string(settings.blockSize) + " samples";
        return false;
    }
    if (settings.blockCapacity != 0 && settings.blockCapacity < settings.blockSize) {
        *error = "blocks of " + std::to_string(settings.blockSize) +
                 " samples past a capacity of " + std::to_string(settings.blockCapacity);
        return false;
    }
    prepared_ = true;
    settings_ = settings;
    runs_.clear();
    runs_.resize(patch_.size());
    std::vector<std::vector<ResolvedSetting>> resolved(patch_.size());
    for (size_t k = 0; k < patch_.size(); ++k) {
        PatchModule& module = patch_.module(k);
        host::HostInstance& instance = *module.instance;
        instance.setSampleRate(static_cast<float>(settings.sampleRate));
        instance.setBlockSize(openingBlockSize());
        instance.prepare();
        module.roles = pinRoles(instance.layout());
        for (const ParameterSetting& setting : module.setup.settings) {
            ResolvedSetting one{};
            SettingFault fault;
            if (!resolveSetting(instance.layout(), setting, &one, &fault)) {
                *error = optionFaultText(setting, fault);
                if (patch_.size() > 1) {
                    *error = "module " + std::to_string(k + 1) + ": " + *error;
                }
                return false;
            }
            resolved[k].push_back(one);
        }
        ModuleRun& run = runs_[k];
        run.module = &module;
        run.outputOfPin.assign(instance.layout().size(), -1);
        for (size_t o = 0; o < module.roles.midiOutputs.size(); ++o) {
            run.outputOfPin[static_cast<size_t>(module.roles.midiOutputs[o])] =
                static_cast<int32_t>(o);
        }
        run.inbox.reserve(settings.messagesPerBlock);
        run.sent.reserve(settings.messagesPerBlock);
    }
    for (size_t k = 0; k < patch_.size(); ++k) {
        ModuleRun& run = runs_[k];
        watchRequests(&run);
        run.module->instance->open();
        if (settings_.blockCapacity != 0) {
            run.module->instance->announceBlockSize(settings_.blockSize);
        }
        for (const ResolvedSetting& setting : resolved[k]) {
            run.module->instance->setParameter(setting.pin, setting.value);
        }
        // What a module sends while it opens and takes its settings belongs to no block.
        run.sent.clear();
        readBlocks(&run);
    }
    return true;
}

void Engine::watchRequests(ModuleRun* run) {
    run->module->instance->setRequestObserver([run](const host::HostRequest& request) {
        if (request.opcode == HostOpcode::setPinStatus) {
            run->statusAnnounced = true;
        } else if (request.opcode == HostOpcode::sendMidi) {
            const bool known =
                request.index >= 0 && static_cast<size_t>(request.index) < run->outputOfPin.size();
            run->sent.push({request.pointerAsClock(), static_cast<uint32_t>(request.value),
                            request.index,
                            known ? run->outputOfPin[static_cast<size_t>(request.index)] : -1});
        }
    });
}

void Engine::readBlocks(ModuleRun* run) {
    run->outputBlocks.clear();
    for (int32_t pin : run->module->roles.sampleOutputs) {
        host::SampleBlock* block = run->module->instance->block(pin);
        // Blocks stored at a capacity hold more than the current size.
        run->outputBlocks.push_back(
            block != nullptr && block->data() != nullptr
                ? OutputBlock{block->data(), std::min(block->samples(), settings_.blockSize)}
                : OutputBlock{nullptr, 0});
    }
}

void Engine::runBlock() {
    for (size_t k = 0; k < runs_.size(); ++k) {
        runModule(k);
    }
    blockStart_ += settings_.blockSize;
    ++blocksRun_;
}

void Engine::runModule(size_t k) {
    ModuleRun& run = runs_[k];
    host::HostInstance& instance = *run.module->instance;
    const bool watched = k == settings_.watched;
    const WatchedOutputs outputs{run.outputBlocks.data(), run.outputBlocks.size()};
    run.sent.clear();
    for (size_t e = 0; e < run.inbox.size(); ++e) {
        const MidiEvent& event = run.inbox[e];
        const size_t before = run.sent.size();
        run.statusAnnounced = false;
        instance.sendMidi(event.clock, static_cast<int32_t>(event.word), event.input);
        if (watched) {
            const EventOutcome outcome{event,
                                       blockStart_,
                                       run.statusAnnounced,
                                       run.sent.data() + before,
                                       run.sent.size() - before,
                                       outputs};
            for (Sink* sink : sinks_) {
                sink->onEvent(outcome);
            }
        }
    }
    run.inbox.clear();
    const size_t before = run.sent.size();
    instance.process();
    if (watched) {
        const BlockOutcome outcome{blockStart_, settings_.blockSize, run.sent.data() + before,
                                   run.sent.size() - before, outputs};
        for (Sink* sink : sinks_) {
            sink->onBlock(outcome);
        }
    }
    // The next module hears each message at the clock it was sent with, in this same block.
    if (k + 1 < runs_.size()) {
        for (size_t s = 0; s < run.sent.size(); ++s) {
            const SentMidi& message = run.sent[s];
            if (message.output >= 0) {
                runs_[k + 1].inbox.push({message.clock, message.word, message.output});
            }
        }
    }
}

int32_t Engine::openingBlockSize() const {
    return settings_.blockCapacity != 0 ? settings_.blockCapacity : settings_.blockSize;
}

bool Engine::changeBlockSize(int32_t samples) {
    if (samples <= 0 || (settings_.blockCapacity != 0 && samples > settings_.blockCapacity)) {
        return false;
    }
    for (ModuleRun& run : runs_) {
        if (!run.module->instance->askedBlocksHold(samples)) {
            return false;
        }
    }
    if (settings_.blockCapacity != 0) {
        announceBlockSize(samples);
        return true;
    }
    settings_.blockSize = samples;
    for (ModuleRun& run : runs_) {
        run.module->instance->setBlockSize(samples);
        readBlocks(&run);
    }
    return true;
}

void Engine::announceBlockSize(int32_t samples) {
    const int32_t before = settings_.blockSize;
    settings_.blockSize = samples;
    for (ModuleRun& run : runs_) {
        host::HostInstance& instance = *run.module->instance;
        instance.announceBlockSize(samples);
        for (int32_t pin : run.module->roles.sampleOutputs) {
            host::SampleBlock* block = instance.block(pin);
            float* data = block != nullptr ? block->data() : nullptr;
            if (data != nullptr && before > 0 && samples > before) {
                std::fill(data + before, data + samples, data[before - 1]);
            }
        }
        readBlocks(&run);
    }
}

void Engine::changeSampleRate(double rate) {
    settings_.sampleRate = rate;
    for (ModuleRun& run : runs_) {
        run.module->instance->setSampleRate(static_cast<float>(rate));
    }
}

uint64_t Engine::droppedMessages() const {
    uint64_t dropped = 0;
    for (const ModuleRun& run : runs_) {
        dropped += run.inbox.dropped() + run.sent.dropped();
    }
    return dropped;
}

int32_t Engine::moduleWritingPastBlocks() const {
    for (size_t k = 0; k < runs_.size(); ++k) {
        if (!runs_[k].module->instance->guardsIntact()) {
            return static_cast<int32_t>(k);
        }
    }
    return -1;
}

}  // namespace modhost
