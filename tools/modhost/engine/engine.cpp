/*
 * Plays a chain of modules in step, one block of samples at a time. prepare sets up and opens the
 * instances and plans what feeds what, and has to succeed before runBlock. Within a block the
 * modules run from first to last, and each passes its samples, messages and statuses to its
 * successor for that same block. The modules' requests come back through an observer into queues
 * per module, from which the sinks hear about the watched module and passOn fills the next inbox.
 */
#include "tools/modhost/engine/engine.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>

#include "host/host_observer.h"
#include "tools/modhost/text/number_text.h"

namespace modhost {

// Works in three passes: planning a module's feeds needs the pin roles of the next one, and a bad
// setting ends the first pass before any module is opened. Past the checks at the top the engine
// counts as prepared even when a setting is refused, so a second call fails.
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
    // Observers keep pointers to these elements, so the vector mustn't be resized once they are
    // set.
    runs_.resize(patch_.size());
    std::vector<std::vector<ResolvedSetting>> resolved(patch_.size());
    for (size_t k = 0; k < patch_.size(); ++k) {
        PatchModule& module = patch_.module(k);
        host::HostInstance& instance = *module.instance;
        instance.setSampleRate(static_cast<float>(settings.sampleRate));
        // With a capacity the blocks are made at that size and the current size is announced after
        // opening: capacity 512 and blocks of 64 give 512 here and 64 below.
        instance.setBlockSize(openingBlockSize());
        instance.prepare();
        module.roles = pinRoles(instance.layout());
        if (!resolveSettings(k, &resolved[k], error)) {
            return false;
        }
        ModuleRun& run = runs_[k];
        run.module = &module;
        // The reverse of the roles list: with MIDI outputs on pins 4 and 7, entry 7 holds 1, and
        // pins that are no MIDI output hold -1.
        run.outputOfPin.assign(instance.layout().size(), -1);
        for (size_t o = 0; o < module.roles.midiOutputs.size(); ++o) {
            run.outputOfPin[static_cast<size_t>(module.roles.midiOutputs[o])] =
                static_cast<int32_t>(o);
        }
        run.sampleOutputOfPin.assign(instance.layout().size(), -1);
        run.rendered.resize(module.roles.sampleOutputs.size());
        for (size_t o = 0; o < module.roles.sampleOutputs.size(); ++o) {
            run.sampleOutputOfPin[static_cast<size_t>(module.roles.sampleOutputs[o])] =
                static_cast<int32_t>(o);
            run.rendered[o].rendered.assign(static_cast<size_t>(openingBlockSize()), 0.0f);
        }
        run.inbox.reserve(settings.messagesPerBlock);
        run.sent.reserve(settings.messagesPerBlock);
        run.announced.reserve(settings.messagesPerBlock);
    }
    for (size_t k = 0; k < patch_.size(); ++k) {
        planFeeds(k);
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
        run.announced.clear();
        readBlocks(&run);
    }
    return true;
}

// Notes the links on both sides: the receiver marks its inputs as fed, the sender keeps which of
// its outputs go where. If the next module has sample inputs on pins 3 and 5 and a feed from 0 to
// 1, fedInputPins[0] holds 5. The last module's own feeds stay empty.
void Engine::planFeeds(size_t k) {
    ModuleRun& run = runs_[k];
    const PatchModule& module = *run.module;
    run.inputs.resize(module.roles.sampleInputs.size());
    for (const Feed& feed : module.sampleFeeds) {
        run.inputs[static_cast<size_t>(feed.input)].fed = true;
    }
    run.fedInputPins.assign(module.roles.sampleOutputs.size(), {});
    if (k + 1 == patch_.size()) {
        return;
    }
    const PatchModule& next = patch_.module(k + 1);
    run.feeds = next.midiFeeds;
    for (const Feed& feed : next.sampleFeeds) {
        run.fedInputPins[static_cast<size_t>(feed.output)].push_back(
            next.roles.sampleInputs[static_cast<size_t>(feed.input)]);
    }
}

// A fed input gives null, because fillFedInputs overwrites it before the module runs. Ask again
// after a change of block size, as readBlocks may pick another block.
float* Engine::sampleInput(size_t module, size_t input) const {
    if (module >= runs_.size() || input >= runs_[module].inputs.size()) {
        return nullptr;
    }
    const SampleInput& sample = runs_[module].inputs[input];
    return sample.fed ? nullptr : sample.block;
}

bool Engine::resolveSettings(size_t k, std::vector<ResolvedSetting>* resolved, std::string* error) {
    const PatchModule& module = patch_.module(k);
    const std::string where = patch_.size() > 1 ? "module " + std::to_string(k + 1) + ": " : "";
    for (const ParameterSetting& setting : module.setup.settings) {
        ResolvedSetting one{};
        SettingFault fault;
        if (!resolveSetting(module.instance->layout(), setting, &one, &fault)) {
            *error = where + optionFaultText(setting, fault);
            return false;
        }
        resolved->push_back(one);
    }
    ModuleRun& run = runs_[k];
    for (const TimedSetting& timed : module.setup.timedSettings) {
        TimedChange change{};
        SettingFault fault;
        if (!resolveSetting(module.instance->layout(), timed.setting, &change.setting, &fault)) {
            *error = where + optionFaultText(timed.setting, fault);
            return false;
        }
        const double clock = std::floor(timed.seconds * settings_.sampleRate + 0.5);
        // The negated range refuses a NaN too. Staying one block below INT32_MAX keeps the end of
        // the block that holds the clock within 32 bits; at 44100 Hz with blocks of 64 the limit
        // is about 48695 seconds.
        if (!(clock >= 0 && clock <= static_cast<double>(INT32_MAX - settings_.blockSize))) {
            *error = where + "--at " + secondsText(timed.seconds) + " --set " + timed.setting.name +
                     "=" + timed.setting.value + ": past the 32-bit clock at " +
                     secondsText(settings_.sampleRate) + " Hz";
            return false;
        }
        change.clock = static_cast<int32_t>(clock);
        run.timed.push_back(change);
    }
    // deliverTimed walks this list with one cursor and lastTimedClock reads its end, so it has to
    // be in clock order. The stable sort leaves settings of the same clock in the order given.
    std::stable_sort(run.timed.begin(), run.timed.end(),
                     [](const TimedChange& a, const TimedChange& b) { return a.clock < b.clock; });
    return true;
}

// Ties a module's requests to its run, so hearRequest needs no search for the sender. The engine
// and its runs have to stay in place while the instance can still make requests.
class Engine::RunObserver : public host::HostObserver {
  public:
    RunObserver(Engine& engine, ModuleRun* run) : engine_(engine), run_(run) {}
    void requestMade(const host::HostRequest& request) override {
        // Half of a module's requests read the clock, which the engine has nothing to do with.
        if (request.opcode == HostOpcode::setPinStatus || request.opcode == HostOpcode::sendMidi) {
            engine_.hearRequest(run_, request);
        }
    }

  private:
    Engine& engine_;
    ModuleRun* run_;
};

void Engine::watchRequests(ModuleRun* run) {
    run->module->instance->setObserver(std::make_shared<RunObserver>(*this, run));
}

void Engine::hearRequest(ModuleRun* run, const host::HostRequest& request) {
    if (request.opcode == HostOpcode::setPinStatus) {
        // Set before the pin is looked up, so a status on a pin that is no sample output still
        // shows in the event's outcome.
        run->statusAnnounced = true;
        const int32_t o =
            request.index >= 0 && static_cast<size_t>(request.index) < run->sampleOutputOfPin.size()
                ? run->sampleOutputOfPin[static_cast<size_t>(request.index)]
                : -1;
        if (o < 0) {
            return;
        }
        // Samples before the Updating's clock are copied now, as they stand; what the module
        // writes over that part later in the block doesn't reach the copy.
        if (request.value == static_cast<int32_t>(PinStatus::Updating)) {
            takeUpTo(run, static_cast<size_t>(o), request.pointerAsClock());
        }
        // The statuses a pin takes, on an output that feeds the next module, are that input's.
        if (!run->fedInputPins[static_cast<size_t>(o)].empty() &&
            request.value >= static_cast<int32_t>(PinStatus::Idle) &&
            request.value <= static_cast<int32_t>(PinStatus::Updating)) {
            // The count of messages sent so far goes with the status, so that passOn can put it
            // back between the right two.
            run->announced.push({request.pointerAsClock(), request.value, o, run->sent.size()});
        }
    } else if (request.opcode == HostOpcode::sendMidi) {
        const bool known =
            request.index >= 0 && static_cast<size_t>(request.index) < run->outputOfPin.size();
        run->sent.push({request.pointerAsClock(), static_cast<uint32_t>(request.value),
                        request.index,
                        known ? run->outputOfPin[static_cast<size_t>(request.index)] : -1});
    }
}

// Caches where a module's samples are. It has to run again after the block size changes, with
// settings_.blockSize already new, since lengths are measured against it.
void Engine::readBlocks(ModuleRun* run) {
    run->outputBlocks.clear();
    run->renderedBlocks.clear();
    for (size_t o = 0; o < run->module->roles.sampleOutputs.size(); ++o) {
        host::SampleBlock* block =
            run->module->instance->block(run->module->roles.sampleOutputs[o]);
        RenderedOutput& output = run->rendered[o];
        output.block = nullptr;
        output.samples = 0;
        output.taken = 0;
        if (block == nullptr || block->data() == nullptr) {
            run->outputBlocks.push_back(OutputBlock{nullptr, 0});
            run->renderedBlocks.push_back(OutputBlock{nullptr, 0});
            continue;
        }
        // Blocks stored at a capacity hold more than the current size.
        output.block = block->data();
        output.samples = std::min(block->samples(), settings_.blockSize);
        if (output.rendered.size() < static_cast<size_t>(output.samples)) {
            output.rendered.resize(static_cast<size_t>(output.samples));
        }
        // outputBlocks show the module's own memory, which sinks get with an event; renderedBlocks
        // show the engine's copy, which they get after the block.
        run->outputBlocks.push_back(OutputBlock{output.block, output.samples});
        run->renderedBlocks.push_back(OutputBlock{output.data(), output.samples});
    }
    // What the next module's inputs are filled from: never shorter than a block.
    for (RenderedOutput& output : run->rendered) {
        if (output.rendered.size() < static_cast<size_t>(settings_.blockSize)) {
            output.rendered.resize(static_cast<size_t>(settings_.blockSize), 0.0f);
        }
    }
    for (size_t i = 0; i < run->inputs.size(); ++i) {
        SampleInput& input = run->inputs[i];
        host::SampleBlock* block = run->module->instance->block(run->module->roles.sampleInputs[i]);
        // The module's own input block is used when it holds a full block; otherwise a spare takes
        // the samples, so writers can fill blockSize samples without a check. Blocks of 64 against
        // an input of 32 use the spare, which the module isn't told of.
        if (block != nullptr && block->data() != nullptr &&
            block->samples() >= settings_.blockSize) {
            input.block = block->data();
            continue;
        }
        if (input.spare.size() < static_cast<size_t>(openingBlockSize())) {
            input.spare.resize(static_cast<size_t>(openingBlockSize()), 0.0f);
        }
        input.block = input.spare.data();
    }
}

// Copies what hasn't been copied yet in this block. With a block of 64 starting at 128, an
// Updating at 150 copies samples 0 to 21 and the call after process copies 22 to 63. A clock at or
// before the last one copies nothing.
void Engine::takeUpTo(ModuleRun* run, size_t o, int64_t clock) {
    RenderedOutput& output = run->rendered[o];
    const auto end =
        static_cast<int32_t>(std::clamp<int64_t>(clock - blockStart_, 0, output.samples));
    if (output.block != nullptr && end > output.taken) {
        std::copy(output.block + output.taken, output.block + end, output.data() + output.taken);
        output.taken = end;
    }
}

// The order matters: a module reads the samples and arrivals its predecessor made in this block.
// blockStart_ moves after the last module, so the whole chain shares one clock.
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
    for (RenderedOutput& output : run.rendered) {
        output.taken = 0;
    }
    run.sent.clear();
    run.announced.clear();
    fillFedInputs(k);
    for (size_t e = 0; e < run.inbox.size(); ++e) {
        const Arrival& arrival = run.inbox[e];
        // Settings due up to the event's clock go first, so a setting and a note both at clock 100
        // arrive in that order.
        deliverTimed(&run, watched, arrival.event.clock);
        if (arrival.statusPin >= 0) {
            deliverStatus(&run, watched, arrival);
        } else {
            deliverMidi(&run, watched, arrival.event);
        }
    }
    run.inbox.clear();
    // The settings left for this block, up to its last sample: with blocks of 64 the first block
    // takes clocks to 63, and one at 64 waits for the next.
    deliverTimed(&run, watched, blockStart_ + settings_.blockSize - 1);
    // Messages from before this mark were reported with their events; the block's outcome holds
    // those sent while processing. passOn hands on both.
    const size_t before = run.sent.size();
    instance.process();
    // What the module wrote, from the last Updating's clock (or the block's start) on.
    for (size_t o = 0; o < run.rendered.size(); ++o) {
        takeUpTo(&run, o, int64_t{blockStart_} + settings_.blockSize);
    }
    if (watched) {
        const WatchedOutputs outputs{run.renderedBlocks.data(), run.renderedBlocks.size()};
        const BlockOutcome outcome{blockStart_, settings_.blockSize, run.sent.data() + before,
                                   run.sent.size() - before, outputs};
        for (Sink* sink : sinks_) {
            sink->onBlock(outcome);
        }
    }
    if (k + 1 < runs_.size()) {
        passOn(k);
    }
}

// Copies full blocks, which readBlocks makes room for on the input side. Nothing is mixed: when
// two feeds name the same input, the later one replaces the earlier.
void Engine::fillFedInputs(size_t k) {
    if (k == 0) {
        return;
    }
    const ModuleRun& before = runs_[k - 1];
    ModuleRun& run = runs_[k];
    const auto samples = static_cast<size_t>(settings_.blockSize);
    for (const Feed& feed : run.module->sampleFeeds) {
        const float* from = before.rendered[static_cast<size_t>(feed.output)].data();
        std::copy(from, from + samples, run.inputs[static_cast<size_t>(feed.input)].block);
    }
}

// The next module hears each message and status at the clock it was sent with, in this same
// block and in the order they were made; a status's clock is kept within the block.
void Engine::passOn(size_t k) {
    const ModuleRun& run = runs_[k];
    ModuleRun& next = runs_[k + 1];
    const int32_t last = blockStart_ + settings_.blockSize - 1;
    size_t a = 0;
    // Runs one step past the last message so that statuses announced after it go out too. A status
    // with sentBefore 1 goes between the first and second message.
    for (size_t s = 0; s <= run.sent.size(); ++s) {
        for (; a < run.announced.size() && run.announced[a].sentBefore <= s; ++a) {
            const AnnouncedStatus& status = run.announced[a];
            const int32_t clock = std::clamp(status.clock, blockStart_, last);
            for (int32_t pin : run.fedInputPins[static_cast<size_t>(status.output)]) {
                next.inbox.push({{clock, 0, -1}, pin, status.status});
            }
        }
        if (s == run.sent.size()) {
            break;
        }
        const SentMidi& message = run.sent[s];
        for (const Feed& feed : run.feeds) {
            if (feed.output == message.output) {
                next.inbox.push({{message.clock, message.word, feed.input}, -1, 0});
            }
        }
    }
}

// The mark and the cleared flag let endEvent report what this event caused, without what earlier
// events of the block sent.
void Engine::deliverMidi(ModuleRun* run, bool watched, const MidiEvent& event) {
    const size_t before = run->sent.size();
    run->statusAnnounced = false;
    run->module->instance->sendMidi(event.clock, static_cast<int32_t>(event.word), event.input);
    endEvent(run, watched, event, nullptr, nullptr, before);
}

void Engine::deliverStatus(ModuleRun* run, bool watched, const Arrival& arrival) {
    const size_t before = run->sent.size();
    run->statusAnnounced = false;
    run->module->instance->sendPinStatusAt(arrival.statusPin, arrival.status, arrival.event.clock);
    endEvent(run, watched, arrival.event, nullptr, &arrival, before);
}

// Every timed setting up to `until`, as a host delivers a parameter change.
void Engine::deliverTimed(ModuleRun* run, bool watched, int32_t until) {
    // The cursor isn't reset per block, so a setting is delivered once. This relies on the clock
    // order made in resolveSettings.
    while (run->nextTimed < run->timed.size() && run->timed[run->nextTimed].clock <= until) {
        const TimedChange& change = run->timed[run->nextTimed++];
        const size_t before = run->sent.size();
        run->statusAnnounced = false;
        run->module->instance->setParameterAt(change.setting.pin, change.setting.value,
                                              change.clock);
        endEvent(run, watched, {change.clock, 0, -1}, &change, nullptr, before);
    }
}

// For an event that is no setting or no status, the matching pin is -1. The outcome lasts for the
// call and its messages are cleared by the next block, so a sink has to copy what it keeps.
void Engine::endEvent(ModuleRun* run, bool watched, const MidiEvent& event,
                      const TimedChange* change, const Arrival* status, size_t firstSent) {
    if (!watched) {
        return;
    }
    const WatchedOutputs outputs{run->outputBlocks.data(), run->outputBlocks.size()};
    const EventOutcome outcome{event,
                               change != nullptr ? change->setting.pin : -1,
                               change != nullptr ? change->setting.value : int16_t{0},
                               status != nullptr ? status->statusPin : -1,
                               status != nullptr ? status->status : -1,
                               blockStart_,
                               run->statusAnnounced,
                               run->sent.data() + firstSent,
                               run->sent.size() - firstSent,
                               outputs};
    for (Sink* sink : sinks_) {
        sink->onEvent(outcome);
    }
}

// Makes the caller's memory the target for an output of the watched module. The block has to hold
// blockSize samples and stay valid while it is the target. An unknown output, or one without a
// module block, is ignored.
void Engine::renderInto(size_t output, float* block) {
    ModuleRun& run = runs_[settings_.watched];
    if (output >= run.rendered.size()) {
        return;
    }
    RenderedOutput& rendered = run.rendered[output];
    if (run.renderedBlocks[output].data == nullptr) {
        return;
    }
    if (block != nullptr && rendered.samples < settings_.blockSize) {
        // Past a module block shorter than the block size the samples are what the engine's
        // own block holds there, as without a target (nothing renders them).
        std::copy(rendered.rendered.begin() + rendered.samples,
                  rendered.rendered.begin() + settings_.blockSize, block + rendered.samples);
    }
    rendered.target = block;
    run.renderedBlocks[output].data = rendered.data();
}

int32_t Engine::openingBlockSize() const {
    return settings_.blockCapacity != 0 ? settings_.blockCapacity : settings_.blockSize;
}

// With a capacity the blocks stay and the new size is announced; without one the instances are
// given the new size and the pointers are read again.
bool Engine::changeBlockSize(int32_t samples) {
    if (samples <= 0 || (settings_.blockCapacity != 0 && samples > settings_.blockCapacity)) {
        return false;
    }
    // The whole chain is asked before one module is changed, so a refusal leaves the old size in
    // force everywhere.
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
            // When the size grows, the part of an output block that comes into use repeats the
            // last sample before it: going from 64 to 128 sets samples 64 to 127 to sample 63.
            // This relies on blocks stored at the capacity.
            if (data != nullptr && before > 0 && samples > before) {
                std::fill(data + before, data + samples, data[before - 1]);
            }
        }
        readBlocks(&run);
    }
}

// Timed settings keep the clocks that prepare worked out from the rate it was given.
void Engine::changeSampleRate(double rate) {
    settings_.sampleRate = rate;
    for (ModuleRun& run : runs_) {
        run.module->instance->setSampleRate(static_cast<float>(rate));
    }
}

// A run's list is in clock order, so its end is its latest; -1 means the chain has no timed
// settings.
int32_t Engine::lastTimedClock() const {
    int32_t last = -1;
    for (const ModuleRun& run : runs_) {
        if (!run.timed.empty()) {
            last = std::max(last, run.timed.back().clock);
        }
    }
    return last;
}

uint64_t Engine::droppedMessages() const {
    uint64_t dropped = 0;
    for (const ModuleRun& run : runs_) {
        dropped += run.inbox.dropped() + run.sent.dropped() + run.announced.dropped();
    }
    return dropped;
}

// Gives the first module, counted from 0, whose guards are no longer intact, or -1; later ones
// aren't looked at.
int32_t Engine::moduleWritingPastBlocks() const {
    for (size_t k = 0; k < runs_.size(); ++k) {
        if (!runs_[k].module->instance->guardsIntact()) {
            return static_cast<int32_t>(k);
        }
    }
    return -1;
}

}  // namespace modhost
