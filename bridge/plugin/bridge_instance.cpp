#include "bridge/plugin/bridge_instance.h"

#include <climits>
#include <cstring>

#include "bridge/plugin/module_file_load.h"
#include "bridge/shared/futex_word.h"

namespace bridge::plugin {

namespace {

// The reply is polled this long before the wait sleeps (within the wait's deadline): a round
// trip is often shorter than a sleep and its wake.
constexpr int64_t kSpinNanoseconds = 30000;

// A futex sleep with a timeout wakes this much after it on a loaded virtual machine (measured:
// about 45 us): a wait sleeps until this long before its deadline and spins the rest.
constexpr int64_t kWakeMarginNanoseconds = 60000;

// How long a helper that missed its time has to answer after all before it is replaced,
// counted from the deadline it missed: one late answer (the machine busy elsewhere) then costs
// the outputs' progress for a while, not the module's state and a new process.
constexpr int64_t kLateGraceNanoseconds = 50000000;

// After a restart that failed, the next is tried this much later.
constexpr int64_t kRetryNanoseconds = 1000000000;

// What the supervisor stores into the reply word of a helper that has ended: any change wakes
// a wait on it, and no answer of the protocol is this one.
constexpr uint32_t kEndedFlip = 0x80000000U;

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
    for (int kind = 0; kind < 5; ++kind) {
        instance->counts_[kind] = portCount(module, static_cast<PortKind>(kind));
    }
    instance->plan_ = helperPlan(bundle, fileName, module, rate, features.blockLength);
    instance->plan_.hostPriority = features.schedPriority;
    instance->block_ = SharedBlock::create(error);
    if (instance->block_ != nullptr) {
        instance->block_->lockTouched(instance->counts_[static_cast<int>(PortKind::signalOutput)],
                                      instance->counts_[static_cast<int>(PortKind::signalInput)],
                                      features.blockLength);
    }
    if (instance->block_ == nullptr ||
        !launchHelper(instance->plan_, instance->block_.get(), &instance->process_, error)) {
        return nullptr;
    }
    const std::string note = helperNote(*instance->block_);
    if (!note.empty()) {
        logLine(features, "modhost-lv2: " + module.uri + ": " + note);
    }
    Watched& watched = instance->watched_;
    watched.helper = instance.get();
    watched.name = module.uri;
    watched.features = features;
    if (!Supervisor::attach(&watched, error)) {
        return nullptr;
    }
    instance->attached_ = true;
    return instance;
}

BridgeInstance::~BridgeInstance() {
    if (attached_) {
        Supervisor::detach(&watched_);
    }
    process_.end();
    block_.reset();
}

void BridgeInstance::connect(uint32_t port, void* data) {
    if (port == plan_.module.ports.size()) {
        freeWheeling_ = static_cast<const float*>(data);
        return;
    }
    if (port > plan_.module.ports.size()) {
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

// ---------------------------------------------------------------------------------------------
// The supervisor's side.

bool BridgeInstance::relaunch(std::string* error) {
    // The old helper's end is known; the new one's is not yet.
    ended_.store(false, std::memory_order_seq_cst);
    return launchHelper(plan_, block_.get(), &process_, error);
}

void BridgeInstance::helperEnded() {
    ended_.store(true, std::memory_order_seq_cst);
    // Nobody else writes the word any more: a change, and every wait on it woken.
    FutexWord* reply = &block_->memory()->reply;
    __atomic_fetch_xor(&reply->value, kEndedFlip, __ATOMIC_SEQ_CST);
    syscall(SYS_futex, &reply->value, FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

// ---------------------------------------------------------------------------------------------
// Activation.

void BridgeInstance::activate() {
    watched_.restarter.awaitOutcome();
    takeRestartOutcome(monotonicNanoseconds());
    // Nothing of before the deactivation plays after it.
    late_ = false;
    unansweredCount_ = 0;
    backlog_.clear();
    streakPieces_ = 0;
    for (float& value : held_) {
        value = 0.0f;
    }
}

void BridgeInstance::deactivate() {
    if (restarting_) {
        // A restart is on its way: its helper is a fresh one.
        return;
    }
    if (played_ || late_ || !helperRunning_ || ended_.load()) {
        askRestart(Restarter::kReset);
    }
}

// ---------------------------------------------------------------------------------------------
// run().

bool BridgeInstance::playable() const {
    return helperRunning_ && !restarting_ && !late_ && !ended_.load(std::memory_order_acquire);
}

void BridgeInstance::run(uint32_t frames) {
    block_->noteProcessThread();
    startRun(frames);
    if (frames == 0) {
        keepRunOfNoFrames();
        noteLosses();
        return;
    }
    const int64_t now = monotonicNanoseconds();
    const bool wheeling = freeWheeling();
    if (!restarting_) {
        __atomic_store_n(&block_->memory()->header.freeWheeling, wheeling ? 1U : 0U,
                         __ATOMIC_RELAXED);
    }
    takeRestartOutcome(now);
    if (resetsDue_) {
        sendResets(0);
    }
    if (late_) {
        lookAtLateHelper(now, wheeling);
    }
    if (helperRunning_ && !restarting_ && !late_ && ended_.load(std::memory_order_acquire)) {
        // Ended between two runs.
        askRestart(Restarter::kEnded);
        endStreak(wheeling ? StreakReport::kEndedFreeWheeling : StreakReport::kEnded, now);
    }
    if (!helperRunning_ && !restarting_ && now >= retryAt_) {
        askRestart(Restarter::kLate);
    }
    if (wheeling && restarting_) {
        whenFreeWheelingRestart(now);
    }
    const int64_t period = static_cast<int64_t>(static_cast<double>(frames) * 1e9 / rate_);
    PeriodBudget budget;
    if (!wheeling) {
        budget = PeriodBudget::begin(now, period);
    }
    for (uint32_t done = 0; done < frames;) {
        const uint32_t piece = frames - done < kBlockFrames ? frames - done : kBlockFrames;
        if (playable()) {
            playPiece(done, piece, done + piece < frames, wheeling ? nullptr : &budget);
        } else {
            holdPiece(done, piece);
        }
        done += piece;
    }
    noteLosses();
}

void BridgeInstance::startRun(uint32_t frames) {
    midiInput_.start(types_, midiIns_, counts_[static_cast<int>(PortKind::midiInput)], frames);
    for (uint32_t o = 0; o < counts_[static_cast<int>(PortKind::midiOutput)]; ++o) {
        // Done in silent runs too: it empties the output sequences, so silence() has no MIDI
        // output to clear.
        midiOutput_[o].start(types_, midiOuts_[o]);
    }
}

// A run of no frames has nowhere to put its MIDI: it is the next piece's, at its frame 0.
void BridgeInstance::keepRunOfNoFrames() {
    uint32_t dropped = 0;
    const uint32_t kept = midiInput_.take(0, 0, backlog_.tail(), backlog_.room(), &dropped);
    backlog_.added(kept);
    runLosses_.backlogFull += dropped;
}

void BridgeInstance::takeRestartOutcome(int64_t now) {
    switch (watched_.restarter.outcome()) {
        case Restarter::kRestarted:
            restarting_ = false;
            helperRunning_ = true;
            late_ = false;
            played_ = false;
            sequence_ = 0;
            if (restartReason_ != Restarter::kReset && !replaying_) {
                // What the lost helper was sent and never answered goes to the new one first;
                // once: a module that ends on it ends on it again.
                runLosses_.backlogFull += backlog_.prepend(unanswered_, unansweredCount_);
                replaying_ = unansweredCount_ > 0;
            } else {
                if (restartReason_ != Restarter::kReset) {
                    runLosses_.lostWithHelper += unansweredCount_;
                }
                replaying_ = false;
            }
            unansweredCount_ = 0;
            streakPieces_ = 0;
            // Whatever the old module left sounding downstream is ended at once.
            resetsDue_ = true;
            break;
        case Restarter::kFailed:
            restarting_ = false;
            helperRunning_ = false;
            late_ = false;
            retryAt_ = now + kRetryNanoseconds;
            break;
        case Restarter::kNone:
            break;
    }
}

void BridgeInstance::lookAtLateHelper(int64_t now, bool wheeling) {
    BridgeMemory* memory = block_->memory();
    if (__atomic_load_n(&memory->reply.value, __ATOMIC_ACQUIRE) == sequence_) {
        takeBack(now);
        return;
    }
    if (wheeling && !ended_.load()) {
        // The host waits for every plug-in while it free-wheels: so does this one, as long as
        // the helper lives.
        if (awaitAnswer(sequence_, nullptr) == Answer::kAnswered) {
            takeBack(monotonicNanoseconds());
            return;
        }
    }
    if (ended_.load(std::memory_order_acquire)) {
        late_ = false;
        askRestart(Restarter::kEnded);
        endStreak(wheeling ? StreakReport::kEndedFreeWheeling : StreakReport::kEnded, now);
        return;
    }
    // The answer is looked for first, at every run: the grace is the time since the deadline,
    // whatever the host's period.
    if (now - missedAt_ >= kLateGraceNanoseconds) {
        late_ = false;
        askRestart(Restarter::kLate);
        endStreak(StreakReport::kLate, now);
    }
}

// The late answer's MIDI goes out at the start of this run, before the run's own; its samples
// are of a period gone by.
void BridgeInstance::takeBack(int64_t now) {
    late_ = false;
    unansweredCount_ = 0;
    sendMidi(block_->memory()->period, 0, 1, true);
    endStreak(StreakReport::kTakenBack, now);
}

void BridgeInstance::askRestart(Restarter::Reason reason) {
    restarting_ = true;
    restartReason_ = reason;
    watched_.restarter.request(reason);
    Supervisor::wake();
}

void BridgeInstance::endStreak(StreakReport::Ending ending, int64_t now) {
    StreakReport report;
    report.ending = ending;
    report.pieces = streakPieces_;
    report.frames = streakFrames_;
    report.nanoseconds = streakPieces_ > 0 ? now - missedAt_ : 0;
    watched_.reports.push(report);
    streakPieces_ = 0;
    Supervisor::wake();
}

// Free-wheeling, the host waits for the new helper too: no piece is lost to a restart, only the
// module's state.
void BridgeInstance::whenFreeWheelingRestart(int64_t now) {
    watched_.restarter.awaitOutcome();
    takeRestartOutcome(now);
    if (resetsDue_) {
        sendResets(0);
    }
}

void BridgeInstance::playPiece(uint32_t done, uint32_t frames, bool more,
                               const PeriodBudget* budget) {
    const uint32_t count = stageEvents(done, frames);
    for (bool resent = false;;) {
        sendStaged(done, frames, more, count);
        const Answer answer = awaitAnswer(sequence_, budget);
        if (answer == Answer::kAnswered) {
            readReply(done, frames);
            return;
        }
        const int64_t now = monotonicNanoseconds();
        streakPieces_ = 1;
        streakFrames_ = frames;
        missedAt_ = now;
        std::memcpy(unanswered_, sent_, count * sizeof(BridgeEvent));
        unansweredCount_ = count;
        if (answer == Answer::kMissed) {
            __atomic_fetch_add(&block_->memory()->header.missedPieces, 1U, __ATOMIC_RELAXED);
            late_ = true;
            holdOutputs(done, frames);
            return;
        }
        // The helper ended while it had the piece.
        askRestart(Restarter::kEnded);
        const bool wheeling = budget == nullptr;
        endStreak(wheeling ? StreakReport::kEndedFreeWheeling : StreakReport::kEnded, now);
        if (!wheeling) {
            holdOutputs(done, frames);
            return;
        }
        // Free-wheeling: the same piece again, to the new helper, which the host waits for too;
        // once: a module that ends on the piece ends on it again.
        if (resent) {
            holdOutputs(done, frames);
            return;
        }
        resent = true;
        unansweredCount_ = 0;
        watched_.restarter.awaitOutcome();
        takeRestartOutcome(now);
        if (!helperRunning_) {
            std::memcpy(unanswered_, sent_, count * sizeof(BridgeEvent));
            unansweredCount_ = count;
            holdOutputs(done, frames);
            return;
        }
        sendResets(done);
    }
}

// The backlog first, all at frame 0, then the piece's own events; what the piece has no room
// for is counted, and when the backlog fills the piece alone, the piece's own wait behind it.
uint32_t BridgeInstance::stageEvents(uint32_t done, uint32_t frames) {
    const uint32_t fromBacklog = backlog_.size() < kMaxEvents ? backlog_.size() : kMaxEvents;
    backlog_.takeFront(sent_, fromBacklog);
    uint32_t dropped = 0;
    if (backlog_.size() > 0) {
        const uint32_t kept =
            midiInput_.take(done, done + frames, backlog_.tail(), backlog_.room(), &dropped);
        backlog_.added(kept);
        runLosses_.backlogFull += dropped;
        return fromBacklog;
    }
    const uint32_t own = midiInput_.take(done, done + frames, sent_ + fromBacklog,
                                         kMaxEvents - fromBacklog, &dropped);
    runLosses_.pieceFull += dropped;
    return fromBacklog + own;
}

void BridgeInstance::sendStaged(uint32_t done, uint32_t frames, bool more, uint32_t count) {
    BridgeMemory* memory = block_->memory();
    BridgePeriod& period = memory->period;
    period.frames = frames;
    period.flags = more ? uint32_t{kMorePiecesFollow} : 0U;
    period.inCount = count;
    std::memcpy(period.in, sent_, count * sizeof(BridgeEvent));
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
    sequence_ += 1;
    played_ = true;
    publish(&memory->request, sequence_);
}

// Until the reply word says `next`, the deadline passes, or the helper is known to have ended:
// a spin first (within the deadline), then a sleep. Another value in the word (a helper
// scribbling) is waited past, never taken for the answer. Without a budget (free-wheeling),
// as long as the helper lives.
BridgeInstance::Answer BridgeInstance::awaitAnswer(uint32_t next, const PeriodBudget* budget) {
    FutexWord* reply = &block_->memory()->reply;
    const int64_t start = monotonicNanoseconds();
    const int64_t deadline = budget != nullptr ? budget->deadline(start) : kNoDeadline;
    const int64_t spinEnd =
        start + kSpinNanoseconds < deadline ? start + kSpinNanoseconds : deadline;
    uint32_t value = __atomic_load_n(&reply->value, __ATOMIC_ACQUIRE);
    if (value != next && !ended_.load(std::memory_order_acquire)) {
        spinForChange(reply, value, spinEnd);
    }
    for (;;) {
        value = __atomic_load_n(&reply->value, __ATOMIC_ACQUIRE);
        if (value == next) {
            return Answer::kAnswered;
        }
        if (ended_.load(std::memory_order_seq_cst)) {
            return Answer::kEnded;
        }
        if (deadline == kNoDeadline) {
            sleepForChange(reply, value, kNoDeadline);
            continue;
        }
        const int64_t now = monotonicNanoseconds();
        if (now >= deadline) {
            budget->missed(start, deadline);
            return Answer::kMissed;
        }
        // A sleep wakes late by up to tens of microseconds: the last stretch is spun, so that
        // the deadline holds to the microsecond.
        if (deadline - now <= kWakeMarginNanoseconds) {
            spinForChange(reply, value, deadline);
        } else {
            sleepForChange(reply, value, deadline - kWakeMarginNanoseconds);
        }
    }
}

void BridgeInstance::readReply(uint32_t done, uint32_t frames) {
    replaying_ = false;
    const BridgeMemory* memory = block_->memory();
    for (uint32_t o = 0; o < counts_[static_cast<int>(PortKind::signalOutput)]; ++o) {
        if (signalOuts_[o] != nullptr) {
            std::memcpy(signalOuts_[o] + done, memory->outputs[o], frames * sizeof(float));
            held_[o] = signalOuts_[o][done + frames - 1];
        } else {
            held_[o] = memory->outputs[o][frames - 1];
        }
    }
    sendMidi(memory->period, done, frames, false);
}

// The answer's MIDI, at its frames within the piece at `done` (or all at frame 0 for a late
// answer). Every field comes from the helper: each is read once and bounded before it is used.
void BridgeInstance::sendMidi(const BridgePeriod& period, uint32_t done, uint32_t frames,
                              bool atStart) {
    const uint32_t outs = counts_[static_cast<int>(PortKind::midiOutput)];
    const uint32_t sent = __atomic_load_n(&period.outCount, __ATOMIC_RELAXED);
    const uint32_t count = sent < kMaxEvents ? sent : kMaxEvents;
    for (uint32_t e = 0; e < count; ++e) {
        BridgeEvent event;
        std::memcpy(&event, &period.out[e], sizeof event);
        if (event.port >= outs || event.size < 1 || event.size > 3) {
            continue;
        }
        const uint32_t frame = atStart ? 0 : event.frame < frames ? event.frame : frames - 1;
        if (!midiOutput_[event.port].append(done + frame, event.bytes, event.size)) {
            ++runLosses_.hostFull;
        }
    }
    const uint32_t droppedIn = __atomic_load_n(&period.droppedIn, __ATOMIC_RELAXED);
    const uint32_t droppedOut = __atomic_load_n(&period.droppedOut, __ATOMIC_RELAXED);
    runLosses_.helperIn += droppedIn > helperDroppedIn_ ? droppedIn - helperDroppedIn_ : 0;
    runLosses_.helperOut += droppedOut > helperDroppedOut_ ? droppedOut - helperDroppedOut_ : 0;
    helperDroppedIn_ = droppedIn;
    helperDroppedOut_ = droppedOut;
}

void BridgeInstance::sendResets(uint32_t frame) {
    resetsDue_ = false;
    for (uint32_t o = 0; o < counts_[static_cast<int>(PortKind::midiOutput)]; ++o) {
        runLosses_.hostFull += midiOutput_[o].appendResets(frame);
    }
}

void BridgeInstance::holdOutputs(uint32_t done, uint32_t frames) {
    for (uint32_t o = 0; o < counts_[static_cast<int>(PortKind::signalOutput)]; ++o) {
        if (signalOuts_[o] != nullptr) {
            float* out = signalOuts_[o] + done;
            const float value = held_[o];
            for (uint32_t f = 0; f < frames; ++f) {
                out[f] = value;
            }
        }
    }
}

// A piece no helper plays: the outputs hold, its input waits for the next piece that runs.
void BridgeInstance::holdPiece(uint32_t done, uint32_t frames) {
    holdOutputs(done, frames);
    uint32_t dropped = 0;
    const uint32_t kept =
        midiInput_.take(done, done + frames, backlog_.tail(), backlog_.room(), &dropped);
    backlog_.added(kept);
    runLosses_.backlogFull += dropped;
    if (streakPieces_ > 0) {
        ++streakPieces_;
    }
}

void BridgeInstance::noteLosses() {
    const MidiLosses& l = runLosses_;
    if (l.pieceFull + l.backlogFull + l.hostFull + l.helperIn + l.helperOut + l.lostWithHelper ==
        0) {
        return;
    }
    watched_.reports.addLosses(runLosses_);
    runLosses_ = MidiLosses{};
    if (!watched_.lossesNoted.exchange(true)) {
        Supervisor::wake();
    }
}

}  // namespace bridge::plugin
