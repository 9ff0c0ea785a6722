#include "bridge/plugin/bridge_instance.h"

#include <cmath>
#include <cstring>

#include "bridge/plugin/module_file_load.h"
#include "bridge/shared/futex_word.h"

namespace bridge::plugin {

namespace {

// Reply polls before the wait sleeps: a round trip is often shorter than a sleep and its wake.
constexpr int kReplySpins = 1000;

constexpr int kWaitSlices = 4;

// How long a helper that missed its time has to answer after all before it is replaced: one
// late answer (the machine busy elsewhere) then costs a period of silence, not the module's
// state and a new process.
constexpr double kLateGraceSeconds = 0.05;

// A slice of half the piece's time: the helper's share of a period is what the host leaves
// after it.
timespec waitSlice(uint32_t frames, double rate) {
    const double nanoseconds = std::floor(static_cast<double>(frames) * 0.5e9 / rate / kWaitSlices);
    timespec slice{};
    slice.tv_sec = static_cast<time_t>(nanoseconds / 1e9);
    slice.tv_nsec = static_cast<long>(nanoseconds - static_cast<double>(slice.tv_sec) * 1e9);
    return slice;
}

}  // namespace

std::unique_ptr<BridgeInstance> BridgeInstance::create(const std::string& bundle,
                                                       const std::string& fileName, double rate,
                                                       const HostFeatures& features,
                                                       std::string* error) {
    if (features.map == nullptr) {
        *error = "the host gives no urid:map, which the MIDI ports need";
        return nullptr;
    }
    if (!(rate > 0.0)) {
        *error = "the sample rate is not above 0";
        return nullptr;
    }
    std::unique_ptr<BridgeInstance> instance(new BridgeInstance());
    ModuleFile module;
    const std::string path = bundle + "/" + fileName;
    if (!loadModuleFile(path, &module, error) || !withinPortLimits(path, module, error)) {
        return nullptr;
    }
    instance->features_ = features;
    instance->types_ = mapAtomTypes(features.map);
    instance->rate_ = rate;
    instance->lateGraceFrames_ = static_cast<uint64_t>(std::ceil(rate * kLateGraceSeconds));
    for (int kind = 0; kind < 5; ++kind) {
        instance->counts_[kind] = portCount(module, static_cast<PortKind>(kind));
    }
    instance->plan_ = helperPlan(bundle, fileName, module, rate, features.blockLength);
    instance->plan_.hostPriority = features.schedPriority;
    instance->block_ = SharedBlock::create(error);
    if (instance->block_ == nullptr ||
        !launchHelper(instance->plan_, instance->block_.get(), &instance->process_, error)) {
        return nullptr;
    }
    const std::string note = helperNote(*instance->block_);
    if (!note.empty()) {
        logLine(features, "modhost-lv2: " + module.uri + ": " + note);
    }
    instance->restarter_ = std::make_unique<Restarter>(
        features.schedule, &BridgeInstance::restartHelper, instance.get());
    return instance;
}

BridgeInstance::~BridgeInstance() {
    restarter_.reset();
    process_.end();
    block_.reset();
}

void BridgeInstance::connect(uint32_t port, void* data) {
    if (port >= plan_.module.ports.size()) {
        return;
    }
    const Port& slot = plan_.module.ports[port];
    switch (slot.kind) {
        case PortKind::midiInput:
            midiIns_[slot.ordinal] = static_cast<const LV2_Atom_Sequence*>(data);
            break;
        case PortKind::midiOutput:
            midiOuts_[slot.ordinal] = static_cast<LV2_Atom_Sequence*>(data);
            break;
        case PortKind::signalOutput:
            signalOuts_[slot.ordinal] = static_cast<float*>(data);
            break;
        case PortKind::signalInput:
            signalIns_[slot.ordinal] = static_cast<const float*>(data);
            break;
        case PortKind::control:
            controls_[slot.ordinal] = static_cast<const float*>(data);
            break;
    }
}

bool BridgeInstance::restartHelper(void* self) {
    auto* instance = static_cast<BridgeInstance*>(self);
    // Once a streak: a user who hears silence finds why in the host's log.
    if (!instance->restartFailing_) {
        const pid_t old = instance->process_.pid();
        const char* what = instance->process_.ended() ? " ended" : " missed its period's time";
        logLine(instance->features_, "modhost-lv2: " + instance->plan_.module.uri +
                                         ": the helper (pid " + std::to_string(old) + ")" + what +
                                         "; silent until a new one runs, restarting it");
    }
    std::string error;
    const bool restarted =
        launchHelper(instance->plan_, instance->block_.get(), &instance->process_, &error);
    if (!restarted && !instance->restartFailing_) {
        logLine(instance->features_, "modhost-lv2: " + instance->plan_.module.uri +
                                         ": the helper did not start again: " + error);
    }
    instance->restartFailing_ = !restarted;
    return restarted;
}

void BridgeInstance::run(uint32_t frames) {
    block_->noteProcessThread();
    takeRestartOutcome();
    takeBackLateHelper();
    startRun(frames);
    for (uint32_t done = 0; done < frames;) {
        const uint32_t piece = frames - done < kBlockFrames ? frames - done : kBlockFrames;
        if (failed_ || !playPiece(done, piece)) {
            silence(done, piece);
        }
        done += piece;
    }
    if (failed_) {
        askRestart(frames);
    }
}

void BridgeInstance::takeRestartOutcome() {
    switch (restarter_->outcome()) {
        case Restarter::kRestarted:
            restarting_ = false;
            failed_ = false;
            sequence_ = 0;
            break;
        case Restarter::kFailed:
            restarting_ = false;
            waitFrames_ = static_cast<uint64_t>(rate_);
            break;
        case Restarter::kNone:
            break;
    }
}

void BridgeInstance::takeBackLateHelper() {
    if (failed_ && lateHelper_ &&
        __atomic_load_n(&block_->memory()->reply.value, __ATOMIC_ACQUIRE) == sequence_) {
        failed_ = false;
        lateHelper_ = false;
    }
}

void BridgeInstance::startRun(uint32_t frames) {
    midiInput_.start(types_, midiIns_, counts_[static_cast<int>(PortKind::midiInput)], frames);
    for (uint32_t o = 0; o < counts_[static_cast<int>(PortKind::midiOutput)]; ++o) {
        midiOutput_[o].start(types_, midiOuts_[o]);
    }
}

bool BridgeInstance::playPiece(uint32_t done, uint32_t frames) {
    BridgeMemory* memory = block_->memory();
    writeRequest(done, frames);
    const uint32_t next = sequence_ + 1;
    publish(&memory->request, next);
    // The helper's wake for the last piece can come late, and end this wait early; so can a
    // signal. The wait goes on in slices: such a wake costs a slice, never the piece, and the
    // slices together stay within the piece's share.
    const timespec slice = waitSlice(frames, rate_);
    bool answered = false;
    for (int s = 0; s < kWaitSlices && !answered; ++s) {
        answered = awaitChange(&memory->reply, sequence_, s == 0 ? kReplySpins : 0, &slice);
    }
    answered = answered && __atomic_load_n(&memory->reply.value, __ATOMIC_ACQUIRE) == next;
    sequence_ = next;
    if (!answered) {
        __atomic_fetch_add(&memory->header.missedPieces, 1U, __ATOMIC_RELAXED);
        failed_ = true;
        lateHelper_ = true;
        waitFrames_ = lateGraceFrames_;
        return false;
    }
    readReply(done, frames);
    return true;
}

void BridgeInstance::writeRequest(uint32_t done, uint32_t frames) {
    BridgeMemory* memory = block_->memory();
    BridgePeriod& period = memory->period;
    period.frames = frames;
    period.inCount = midiInput_.take(done, done + frames, period.in, kMaxEvents);
    for (uint32_t k = 0; k < counts_[static_cast<int>(PortKind::control)]; ++k) {
        if (controls_[k] != nullptr) {
            lastControls_[k] = *controls_[k];
        }
        period.controls[k] = lastControls_[k];
    }
    for (uint32_t i = 0; i < counts_[static_cast<int>(PortKind::signalInput)]; ++i) {
        if (signalIns_[i] != nullptr) {
            std::memcpy(memory->inputs[i], signalIns_[i] + done, frames * sizeof(float));
        } else {
            std::memset(memory->inputs[i], 0, frames * sizeof(float));
        }
    }
}

void BridgeInstance::readReply(uint32_t done, uint32_t frames) {
    const BridgeMemory* memory = block_->memory();
    for (uint32_t o = 0; o < counts_[static_cast<int>(PortKind::signalOutput)]; ++o) {
        if (signalOuts_[o] != nullptr) {
            std::memcpy(signalOuts_[o] + done, memory->outputs[o], frames * sizeof(float));
        }
    }
    const BridgePeriod& period = memory->period;
    const uint32_t outs = counts_[static_cast<int>(PortKind::midiOutput)];
    const uint32_t count = period.outCount < kMaxEvents ? period.outCount : kMaxEvents;
    for (uint32_t e = 0; e < count; ++e) {
        const BridgeEvent& event = period.out[e];
        if (event.port >= outs || event.size < 1 || event.size > 3) {
            continue;
        }
        const uint32_t frame = event.frame < frames ? event.frame : frames - 1;
        midiOutput_[event.port].append(done + frame, event.bytes, event.size);
    }
}

void BridgeInstance::silence(uint32_t done, uint32_t frames) {
    for (uint32_t o = 0; o < counts_[static_cast<int>(PortKind::signalOutput)]; ++o) {
        if (signalOuts_[o] != nullptr) {
            std::memset(signalOuts_[o] + done, 0, frames * sizeof(float));
        }
    }
    midiInput_.skip(done + frames);
}

void BridgeInstance::askRestart(uint32_t frames) {
    if (restarting_) {
        return;
    }
    if (waitFrames_ > frames) {
        waitFrames_ -= frames;
        return;
    }
    waitFrames_ = 0;
    // From here the memory is the restart's: a late answer is no longer looked for.
    lateHelper_ = false;
    restarting_ = restarter_->request();
}

}  // namespace bridge::plugin
