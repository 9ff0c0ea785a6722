/*
 * Drives one module instance through the host library and checks what the module did after each
 * step. A call runs inside a CallScope and is then followed by verifyGuards and verifyRest.
 * Requests the module makes during that call come in through Watch to watch(), which can only
 * store the first fault in violation_; verifyRest raises it once the module has returned. The
 * checks compare against what was remembered earlier: the record's words, the parameter values and
 * a digest for each output block. hostChangesBlocks_ suspends the digest comparison while the host
 * itself replaces or resizes blocks, so it has to stay set until the verify that takes the new
 * digests is over.
 */
#include "tools/modhost/check/watched_instance.h"

#include <algorithm>
#include <cstring>

#include "host/sample_block.h"
#include "tools/modhost/check/child_allocator.h"
#include "tools/modhost/check/memcheck.h"
#include "tools/modhost/check/memory_probe.h"
#include "tools/modhost/check/old_block_writes.h"

namespace modhost::check {

namespace {

// The instance the host is calling into right now, on this thread; a request from any other is
// out of place.
thread_local WatchedInstance* calling = nullptr;

// Marks an instance as the one being called for as long as the scope lives. The previous value is
// restored rather than cleared, so a call nested in another leaves the outer instance marked, and
// the destructor does it also when a failure unwinds.
class CallScope {
  public:
    explicit CallScope(WatchedInstance* instance) : previous_(calling) { calling = instance; }
    ~CallScope() { calling = previous_; }
    CallScope(const CallScope&) = delete;
    CallScope& operator=(const CallScope&) = delete;

  private:
    WatchedInstance* previous_;
};

// An address as a 32-bit word, for messages and digests; a wider address keeps its low 32 bits
// only.
uint32_t word(const void* address) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address));
}

// The block's samples as bits, a chunk at a time: `visit(first, bits, count)`.
template <typename Visit>
void forEachChunk(const host::SampleBlock& block, Visit visit) {
    // A block of 600 samples is visited as (0, 256), (256, 256) and (512, 88); an empty block is
    // not visited at all. Copying with memcpy keeps the exact bit patterns, NaN payloads included,
    // and avoids reading floats through an integer pointer.
    constexpr int32_t kChunk = 256;
    uint32_t bits[kChunk];
    for (int32_t first = 0; first < block.samples(); first += kChunk) {
        const int32_t count = std::min(kChunk, block.samples() - first);
        std::memcpy(bits, block.data() + first, sizeof(uint32_t) * static_cast<size_t>(count));
        visit(first, bits, count);
    }
}

constexpr uint64_t kDigestStart = 1469598103934665603ull;

// The multiplier is odd, so for a given word the step maps different digests to different digests.
// One changed word among otherwise equal ones therefore always changes the result; only several
// changes together could cancel out. Order counts as well.
uint64_t mix(uint64_t digest, uint32_t word) {
    return (digest ^ word) * 1099511628211ull;
}

uint64_t digestOf(const host::SampleBlock& block) {
    uint64_t digest = kDigestStart;
    forEachChunk(block, [&](int32_t, const uint32_t* bits, int32_t count) {
        for (int32_t i = 0; i < count; ++i) {
            digest = mix(digest, bits[i]);
        }
    });
    return digest;
}

// What is wrong with a sample, or null.
const char* sampleFault(uint32_t bits) {
    // Examples: 0x7F800000 has exponent 0xFF and fraction 0, so infinite; 0x7FC00000 is NaN;
    // 0x00000001 is subnormal. Both zeros, 0x00000000 and 0x80000000, pass, since the sign bit is
    // not looked at.
    const uint32_t exponent = (bits >> 23) & 0xFFu;
    const uint32_t fraction = bits & 0x7FFFFFu;
    if (exponent == 0xFFu) {
        return fraction != 0 ? "NaN" : "infinite";
    }
    if (exponent == 0 && fraction != 0) {
        return "subnormal";
    }
    return nullptr;
}

// What is out of place in a request for who the host is calling, or "".
std::string callerFault(const WatchedInstance& instance, int32_t opcode) {
    // `calling` is per thread, so a request from a thread of the module's own finds null here and
    // counts as made while the host was not calling, even if the host is inside the module on
    // another thread.
    if (calling == &instance) {
        return {};
    }
    return calling == nullptr
               ? format("instance %d made a request (opcode %d) while the host was not calling it",
                        instance.number(), opcode)
               : format(
                     "instance %d made a request (opcode %d) while the host was calling "
                     "instance %d",
                     instance.number(), opcode, calling->number());
}

// A request naming a pin, with what the host knows of the pin table when it arrives.
struct PinRequest {
    // Holds references only, so it must not outlive the request it was built for.
    const host::HostRequest& request;
    const WatchedInstance& instance;
    const std::vector<host::PinSlot>& layout;
    int32_t pins;
    bool askedPinCount;

    // Checked against the pin count and the layout both, because description() indexes the layout
    // without a check of its own. Call description() only after this has returned true.
    bool inTable() const {
        return request.index >= 0 && request.index < pins &&
               static_cast<size_t>(request.index) < layout.size();
    }
    const PinDescription& description() const { return layout[size_t(request.index)].description; }
    std::string label() const { return instance.pinLabel(request.index); }
};

// What is wrong with a setPinStatus, or "" for an announcement to watch.
std::string pinStatusFault(const PinRequest& pin) {
    const host::HostRequest& request = pin.request;
    // The order of the tests matters: the table check has to come before description(), which
    // would otherwise index the layout with a number the module made up.
    if (!pin.askedPinCount) {
        return format("setPinStatus for pin %d before the module asked getTotalPinCount",
                      request.index);
    }
    if (!pin.inTable()) {
        return format("setPinStatus for pin %d, outside the %d-pin table", request.index, pin.pins);
    }
    if (request.value < 0 || request.value > 2) {
        return format("setPinStatus for pin %d with status %d, not 0, 1 or 2", request.index,
                      request.value);
    }
    if (pin.description().direction != PinDirection::Output) {
        return format(
            "setPinStatus for %s, which is no output: a module announces only "
            "its outputs",
            pin.label().c_str());
    }
    return {};
}

std::string sendMidiFault(const PinRequest& pin) {
    const host::HostRequest& request = pin.request;
    if (!pin.askedPinCount) {
        return format("sendMidi on pin %d before the module asked getTotalPinCount", request.index);
    }
    // As in pinStatusFault, the table check guards the description() calls below it.
    if (!pin.inTable()) {
        return format("sendMidi on pin %d, outside the %d-pin table", request.index, pin.pins);
    }
    if (pin.description().dataType != PinDataType::Midi ||
        pin.description().direction != PinDirection::Output) {
        return format("sendMidi on %s, which is no MIDI output", pin.label().c_str());
    }
    return {};
}

// Unlike the two checks above, this one does not ask for getTotalPinCount first, and pins of
// either direction are accepted.
std::string bufferAddressFault(const PinRequest& pin) {
    if (!pin.inTable()) {
        return format("getPinBufferAddress for pin %d, outside the %d-pin table", pin.request.index,
                      pin.pins);
    }
    if (pin.description().dataType != PinDataType::SampleBuffer) {
        return format("getPinBufferAddress for %s, which carries no sample block",
                      pin.label().c_str());
    }
    return {};
}

// The record must hold the new routine by the time the host hears of it.
std::string routineChangeFault(const host::HostRequest& request, ModuleRoutine known) {
    // `known` is the routine from creation or from the last such request. An unchanged pointer
    // means the module sent the notice before storing the new routine, or stored the same one
    // again.
    if (request.record->processRoutine != known) {
        return {};
    }
    return format(
        "processFunctionChanged arrived while the record's processRoutine "
        "still held %s, the routine the host already knew",
        hex(word(reinterpret_cast<const void*>(known))).c_str());
}

// Folds in pin, value and pointer word in that order. Only the pointer's own bits count; the
// memory it may point to is not read.
uint64_t withMidi(uint64_t digest, const host::HostRequest& request) {
    return mix(mix(mix(digest, static_cast<uint32_t>(request.index)),
                   static_cast<uint32_t>(request.value)),
               word(request.pointer));
}

}  // namespace

// The observer must be handed to the host before the module exists, while watch() needs host_,
// which is set only once creation has returned. Until attach() is called, watched_ is null and
// requests reach the base class alone.
class WatchedInstance::Watch : public host::RecordingObserver {
  public:
    explicit Watch(const host::RecordingOptions& options) : RecordingObserver(options) {}
    // From then on every request goes to `watched` too.
    void attach(WatchedInstance* watched) { watched_ = watched; }
    void requestMade(const host::HostRequest& request) override {
        RecordingObserver::requestMade(request);
        if (watched_ != nullptr) {
            watched_->watch(request);
        }
    }

  private:
    WatchedInstance* watched_ = nullptr;
};

WatchedInstance::WatchedInstance(CheckContext& context, const host::HostOptions& options)
    : context_(context), number_(context.nextInstanceNumber()) {
    // Requests are watched as they come; a log of them would only blur the heap's figures.
    host::HostOptions watched = options;
    host::RecordingOptions recording;
    recording.recordRequests = false;
    // verifyGuards can look for writes into replaced blocks only if they are kept.
    recording.keepReplacedBlocks = true;
    watch_ = std::make_shared<Watch>(recording);
    watched.observer = watch_;
    // Has to come before create, which takes the finished options.
    inputs_.offerBlocks(watched);
    host_ = host::HostInstance::create(context.library(), watched);
    context.require(host_ != nullptr, "makeModule(0, 1, callback, host) returned null");
    record_ = host_->record();
    // Copies the 48 bytes as 12 words, the reference for verifyRest. Going through readMemory
    // turns a bad pointer into a failed test instead of a crash, so the record is dereferenced
    // only after this.
    context.require(readMemory(record_, created_, sizeof created_),
                    "makeModule returned %s, where no 48-byte record can be read",
                    hex(word(record_)).c_str());
    knownRoutine_ = record_->processRoutine;
    // Last, since from here on watch() uses host_ and knownRoutine_.
    watch_->attach(this);
}

WatchedInstance::~WatchedInstance() {
    // Takes back what verifyGuards listed under this instance's address, which is about to become
    // invalid. The close below runs in the destructor's body, while the members that watch()
    // touches still exist; a fault it notes is dropped.
    forgetOldBlocks(this);
    if (host_ != nullptr && alive()) {
        CallScope scope(this);
        host_->close();
    }
}

// Keeps the first fault and ignores later ones. An empty string means no fault, so the checkers'
// results can be passed in directly.
void WatchedInstance::note(std::string violation) {
    if (violation_.empty()) {
        violation_ = std::move(violation);
    }
}

void WatchedInstance::watch(const host::HostRequest& request) {
    // The host's own work, not the module's.
    allocator::Paused paused;
    // Noted first, so a request from the wrong place is reported as that and not for a wrong pin
    // it may also name.
    note(callerFault(*this, static_cast<int32_t>(request.opcode)));
    // Takes askedPinCount_ as it was before this request.
    const PinRequest pin{request, *this, host_->layout(), host_->pinCount(), askedPinCount_};
    switch (request.opcode) {
        case HostOpcode::getTotalPinCount:
            askedPinCount_ = true;
            break;
        case HostOpcode::setPinStatus: {
            std::string fault = pinStatusFault(pin);
            if (fault.empty()) {
                // Only a well-formed announcement gets here, so the pin is an output within the
                // table.
                watchAnnouncement(request);
            } else {
                note(std::move(fault));
            }
            break;
        }
        case HostOpcode::sendMidi:
            note(sendMidiFault(pin));
            // Mixed in even when the message was faulty; the digest covers what was sent, in the
            // order of sending.
            midiDigest_ = withMidi(midiDigest_, request);
            break;
        case HostOpcode::getPinBufferAddress:
            note(bufferAddressFault(pin));
            break;
        case HostOpcode::processFunctionChanged:
            note(routineChangeFault(request, knownRoutine_));
            // Updated after the check and whatever its result, so the next notice is compared with
            // the routine the record holds now.
            knownRoutine_ = request.record->processRoutine;
            break;
        default:
            break;
    }
}

// A host reads a block when it hears Changed, and leaves it alone from Updating on: a block
// that changes outside that pair changes unseen, or while the host reads it.
void WatchedInstance::watchAnnouncement(const host::HostRequest& request) {
    const host::SampleBlock* block = host_->block(request.index);
    // A pin without a block has nothing to digest, and while the host changes blocks a difference
    // says nothing about the module.
    if (block == nullptr || hostChangesBlocks_) {
        return;
    }
    const uint64_t digest = digestOf(*block);
    const auto found = blockWatches_.find(request.index);
    // With no entry yet there is nothing to compare with, so the block as it stands becomes the
    // reference.
    if (found == blockWatches_.end()) {
        blockWatches_[request.index].digest = digest;
        return;
    }
    BlockWatch& watch = found->second;
    // Take a reference digest of A. Updating finds A and sets `updating`; the module writes;
    // Changed stores the new digest B and clears the flag, so verifyAnnounced later finds B equal
    // to B. A second Updating before Changed is not compared, since writing is already allowed by
    // then.
    if (request.value == static_cast<int32_t>(PinStatus::Updating)) {
        if (digest != watch.digest && !watch.updating) {
            note(format("the block of %s changed before the module announced Updating for it",
                        pinLabel(request.index).c_str()));
        }
        watch.updating = true;
    } else if (request.value == static_cast<int32_t>(PinStatus::Changed)) {
        watch.digest = digest;
        watch.updating = false;
    }
}

// Starts over from what the variables hold now, so it must run after the host has stored the
// defaults and before the next verifyParameters.
void WatchedInstance::rememberParameters() {
    parameters_.clear();
    for (const int32_t pin : parameterPins()) {
        int16_t value;
        std::memcpy(&value, host_->layout()[size_t(pin)].description.variable, sizeof value);
        parameters_[pin] = value;
    }
}

// The inputs are attached before verify, which needs isInput to tell outputs from inputs. The flag
// stays up through verify so that the blocks' contents are taken as first references without an
// announcement.
void WatchedInstance::prepare() {
    hostChangesBlocks_ = true;
    {
        CallScope scope(this);
        host_->prepare();
    }
    prepared_ = true;
    inputs_.attach(*host_);
    rememberParameters();
    verify();
    hostChangesBlocks_ = false;
}

void WatchedInstance::open() {
    // Three cases: not yet prepared, prepare now; prepared but never opened, go straight on;
    // opened before, move the inputs to new blocks first.
    if (!prepared_) {
        prepare();
    } else if (opened_) {
        inputs_.move(*host_);
    }
    int32_t answer;
    {
        CallScope scope(this);
        answer = host_->dispatch(DispatchOpcode::open);
    }
    // Set before verify, which from now on insists on a processRoutine. hostChangesBlocks_ is not
    // set here, so samples the module writes during open need their announcements.
    opened_ = true;
    // The blocks handed out by address during open hold the signal too.
    inputs_.render(*host_);
    context_.require(answer == 0, "open answered %d, not 0", answer);
    verify();
}

// Counting covers the call alone: the counts are copied out and the scope closed before
// verifyGuards and the message formatting, which may allocate themselves. What watch() allocates
// during the call is left out by its allocator::Paused. A write outside a block is reported ahead
// of an allocation. Callers must follow with verifyRest, as only the guards are checked here.
template <typename Call>
void WatchedInstance::callQuietly(const char* what, Call call) {
    allocator::Counts used;
    {
        CallScope scope(this);
        allocator::Counting counting;
        call();
        used = counting.counts();
    }
    verifyGuards();
    if (used.any()) {
        context_.keepCallStack(used.frames, used.frameCount);
        context_.fail(
            "%s made %s: an event or a process call may not allocate, free or lock, for a host "
            "makes it on its audio thread",
            what, used.text().c_str());
    }
}

void WatchedInstance::process(int32_t blocks) {
    for (int32_t i = 0; i < blocks; ++i) {
        // Tested before every block, since the module may change the routine between two of them.
        context_.require(record_->processRoutine != nullptr,
                         "the record's processRoutine is null: the host has no routine to run");
        inputs_.fill(*host_);
        callQuietly("the process call", [&] { host_->process(); });
        verifyRest();
    }
}

// Sends the event, then compares the host's copy with the caller's as six 32-bit words, 24 bytes,
// so a module that writes to any word is caught. Messages number the words from 1.
void WatchedInstance::event(const ModuleEvent& event) {
    callQuietly("the event", [&] { host_->sendEvent(event); });
    const ModuleEvent& after = host_->lastEvent();
    uint32_t sent[6];
    uint32_t kept[6];
    std::memcpy(sent, &event, sizeof sent);
    std::memcpy(kept, &after, sizeof kept);
    for (int w = 0; w < 6; ++w) {
        if (sent[w] != kept[w]) {
            context_.fail("the module wrote into the host's event record: word %d was %s, is %s",
                          w + 1, hex(sent[w]).c_str(), hex(kept[w]).c_str());
        }
    }
    context_.count(6);
    verifyRest();
}

// The last word is random, and event() expects to find it unchanged afterwards like the others.
void WatchedInstance::midi(int32_t timeStamp, int32_t message, int32_t value2) {
    event({timeStamp, EventType::midiData, message, value2, 0, context_.randomWord()});
}

// The status travels in the third word and the pin in the fifth; the time is the host's current
// clock.
void WatchedInstance::pinStatus(int32_t pin, int32_t status) {
    event({host_->clock(), EventType::pinStatusChange, status, 0, pin, context_.randomWord()});
}

// The pin should be one from parameterPins: at() throws for a pin outside the layout, but a null
// variable is not caught. parameters_ must be updated before pinStatus, whose closing checks would
// otherwise take the host's own write for the module's.
void WatchedInstance::setParameter(int32_t pin, int16_t value) {
    void* variable = host_->layout().at(static_cast<size_t>(pin)).description.variable;
    std::memcpy(variable, &value, sizeof value);
    parameters_[pin] = value;
    pinStatus(pin, static_cast<int32_t>(PinStatus::Changed));
}

// The inputs move only if the host reports a change. verify runs with the flag still set, so the
// new blocks' contents become the references.
void WatchedInstance::setBlockSize(int32_t samples) {
    hostChangesBlocks_ = true;
    bool changed;
    {
        CallScope scope(this);
        changed = host_->setBlockSize(samples);
    }
    // The host has stored its new blocks' addresses in every variable, the inputs' too.
    if (changed) {
        inputs_.move(*host_);
    }
    verify();
    hostChangesBlocks_ = false;
}

// Renders the inputs again instead of moving them, because here the addresses in the module's
// variables stay as they are.
void WatchedInstance::announceBlockSize(int32_t samples) {
    hostChangesBlocks_ = true;
    {
        CallScope scope(this);
        host_->announceBlockSize(samples);
    }
    // The blocks handed out by address changed size where they are.
    inputs_.render(*host_);
    verify();
    hostChangesBlocks_ = false;
}

// hostChangesBlocks_ stays off: a module that recalculates its output blocks for the new rate has
// to announce them.
void WatchedInstance::setSampleRate(float rate) {
    {
        CallScope scope(this);
        host_->setSampleRate(rate);
    }
    verify();
}

// Passes any opcode through and leaves the answer to the caller. It does not touch prepared_ or
// opened_, so an open sent this way does not switch on the check for a null processRoutine.
int32_t WatchedInstance::dispatch(DispatchOpcode opcode, int32_t index, int32_t value,
                                  void* pointer, float floatValue) {
    int32_t answer;
    {
        CallScope scope(this);
        answer = host_->dispatch(opcode, index, value, pointer, floatValue);
    }
    verify();
    return answer;
}

std::vector<PinDescription> WatchedInstance::describePins() {
    std::vector<PinDescription> descriptions;
    {
        CallScope scope(this);
        descriptions = host_->describePins();
    }
    verify();
    return descriptions;
}

// The answer is judged before the state. Once the host no longer holds a record, verifyRest skips
// the record and the parameter variables, which belong to the module, and still checks the blocks.
void WatchedInstance::close() {
    int32_t answer;
    {
        CallScope scope(this);
        answer = host_->close();
    }
    context_.require(answer == 1, "close answered %d, not 1", answer);
    verify();
}

// Guards come first because a stray write can spoil what verifyRest reads, which would then report
// a consequence instead of the cause. The two halves are separate so that callQuietly can put its
// allocation check between them.
void WatchedInstance::verify() {
    verifyGuards();
    verifyRest();
}

void WatchedInstance::moveInputs() {
    inputs_.move(*host_);
    verify();
}

void WatchedInstance::verifyGuards() {
    // Each block replaced since, for a crash to look into.
    for (; listedOldBlocks_ < host_->replacedBlocks().size(); ++listedOldBlocks_) {
        const host::ReplacedBlock& replaced = host_->replacedBlocks()[listedOldBlocks_];
        listOldBlock(this, replaced.pin, replaced.block);
    }
    // The old blocks first: a write through an old address that runs on past the old block's end
    // lands in the guard of a block made after it, which is then not the fault.
    for (const host::ReplacedBlock& replaced : host_->replacedBlocks()) {
        const host::SampleBlock& block = replaced.block;
        const int32_t i = block.firstUnpoisoned();
        if (i != host::SampleBlock::kNoGuardWritten) {
            // Index of the last guard sample behind the block: with 64 samples and a guard of 16
            // it is 79. If that one has lost its guard pattern too, the write is taken to have run
            // through the whole guard and beyond.
            const int32_t last = block.samples() + block.guardSamples() - 1;
            context_.fail(
                "wrote into the old %d-sample block of %s, which the host had replaced by a new "
                "one: sample %d holds %s%s; the module writes through a block address kept from "
                "before the block was replaced (%s)",
                block.samples(), pinLabel(replaced.pin).c_str(), i, hex(block.bitsAt(i)).c_str(),
                block.bitsAt(last) != host::SampleBlock::kGuardBits
                    ? ", and the write ran on past its end, into memory the host has handed out "
                      "since"
                    : "",
                kMemcheckHint);
        }
    }
    for (int32_t pin = 0; pin < host_->pinCount(); ++pin) {
        const host::SampleBlock* block = host_->block(pin);
        if (block == nullptr) {
            continue;
        }
        // A negative index lies before the block, others behind its end; for 64 samples, -1 is the
        // sample just ahead of the first and 64 the one just after the last.
        const int32_t g = block->firstGuardWritten();
        if (g != host::SampleBlock::kNoGuardWritten) {
            context_.fail(g < 0 ? "wrote before the start of the %d-sample block of %s: sample %d "
                                  "holds %s"
                                : "wrote past the end of the %d-sample block of %s: sample %d "
                                  "holds %s",
                          block->samples(), pinLabel(pin).c_str(), g,
                          hex(block->bitsAt(g)).c_str());
        }
        // Twice the guard size, for the guard on either side.
        context_.count(static_cast<uint32_t>(2 * block->guardSamples()));
    }
    const std::string inputFault = inputs_.fault();
    // The text goes in as an argument to "%s", since a percent sign within it would be read as a
    // conversion if it were the pattern.
    context_.require(inputFault.empty(), "%s", inputFault.c_str());
}

// Reads through the module's own variables, so it may run only while the instance is alive. Before
// prepare the map is empty and nothing is checked.
void WatchedInstance::verifyParameters() {
    for (const auto& [pin, stored] : parameters_) {
        int16_t value;
        std::memcpy(&value, host_->layout()[size_t(pin)].description.variable, sizeof value);
        if (value != stored) {
            context_.fail(
                "the module wrote %d into the variable of parameter %s, where the host had "
                "stored %d: a parameter's variable is the host's to write",
                value, pinLabel(pin).c_str(), stored);
        }
        context_.count(1);
    }
}

void WatchedInstance::verifyRest() {
    // Request faults come before the state checks, as a misplaced request may be what led to a
    // wrong state.
    context_.require(context_.strayRequest().empty(), "%s", context_.strayRequest().c_str());
    context_.require(violation_.empty(), "%s", violation_.c_str());
    if (alive()) {
        uint32_t words[12];
        // Read through readMemory again, for the module could have released its record since
        // creation.
        if (!readMemory(record_, words, sizeof words)) {
            context_.fail("instance %d's record at %s is no longer readable", number_,
                          hex(word(record_)).c_str());
        }
        for (int w = 0; w < 12; ++w) {
            // Word 7, processRoutine, is the one word a module may change.
            if (w != 6 && words[w] != created_[w]) {
                context_.fail("record word %d of instance %d changed from %s to %s", w + 1, number_,
                              hex(created_[w]).c_str(), hex(words[w]).c_str());
            }
        }
        // Twelve words less processRoutine.
        context_.count(11);
        if (opened_) {
            context_.require(words[6] != 0, "the record's processRoutine is null after open");
        }
        verifyParameters();
    }
    verifyBlocks();
}

// Returns the first fault instead of failing, and looks regardless of nonFiniteAllowed_, so a test
// can use it while verifyBlocks is told to let such samples pass.
std::string WatchedInstance::nonFiniteOutput() {
    for (const int32_t pin : outputBlockPins()) {
        const host::SampleBlock& block = *host_->block(pin);
        for (int32_t i = 0; i < block.samples(); ++i) {
            const uint32_t bits = block.bitsAt(i);
            if (sampleFault(bits) != nullptr) {
                return format("sample %d of %s is %s (%s)", i, pinLabel(pin).c_str(),
                              sampleFault(bits), hex(bits).c_str());
            }
        }
    }
    return {};
}

void WatchedInstance::verifyBlocks() {
    // Outputs hand on what non-finite inputs give; a test that feeds them watches the recovery.
    const bool finiteOnly = !nonFiniteAllowed_ && !inputs_.nonFinite();
    for (const int32_t pin : outputBlockPins()) {
        const host::SampleBlock* block = host_->block(pin);
        const int32_t samples = block->samples();
        // One pass serves both the sample check and the digest. The digest must be built exactly
        // as digestOf does, with the same start, mix and order, because it is compared with those
        // watchAnnouncement stored.
        uint64_t digest = kDigestStart;
        forEachChunk(*block, [&](int32_t first, const uint32_t* bits, int32_t count) {
            for (int32_t i = 0; i < count; ++i) {
                digest = mix(digest, bits[i]);
                // Exponent all ones (NaN, infinity) or all zeros with a fraction (subnormal).
                const uint32_t exponent = bits[i] & 0x7F800000u;
                // Must pick out the same words as sampleFault, whose answer failNonFinite prints
                // with "%s": a word flagged here but not there would hand it a null pointer.
                if (finiteOnly &&
                    (exponent == 0x7F800000u || (exponent == 0 && (bits[i] & 0x7FFFFFu) != 0))) {
                    failNonFinite(pin, first + i, bits[i]);
                }
            }
        });
        context_.count(static_cast<uint32_t>(samples));
        verifyAnnounced(pin, digest);
    }
}

// Relies on fail not returning: with no inputs to describe, the first call ends the function.
void WatchedInstance::failNonFinite(int32_t pin, int32_t sample, uint32_t bits) {
    if (inputs_.empty()) {
        context_.fail("sample %d of %s is %s (%s)", sample, pinLabel(pin).c_str(),
                      sampleFault(bits), hex(bits).c_str());
    }
    context_.fail(
        "sample %d of %s is %s (%s) for finite inputs (%s): a module's outputs stay finite, "
        "normal numbers or 0, while its inputs are",
        sample, pinLabel(pin).c_str(), sampleFault(bits), hex(bits).c_str(),
        inputs_.describe().c_str());
}

// Say the last digest was 5 and the block now gives 9. Without an announcement the entry still
// holds 5 and the test fails; after Updating and Changed, watchAnnouncement has already stored 9
// and it passes. An `updating` still set tells which of the two messages fits.
void WatchedInstance::verifyAnnounced(int32_t pin, uint64_t digest) {
    const auto found = blockWatches_.find(pin);
    // Without a callback a module has no way to announce anything.
    const bool canAnnounce = host_->hasCallback();
    if (found != blockWatches_.end() && !hostChangesBlocks_ && canAnnounce &&
        found->second.digest != digest) {
        context_.fail(found->second.updating
                          ? "the block of %s changed after Updating, but the module never "
                            "announced Changed: a host reads a block when it hears Changed"
                          : "the block of %s changed without its announcement: a host learns of "
                            "new samples only from setPinStatus Updating before the change and "
                            "Changed after it",
                      pinLabel(pin).c_str());
    }
    // Creates the entry on first sight and otherwise renews it, also when the comparison was
    // skipped. An Updating is thus not carried over into the next step.
    BlockWatch& watch = blockWatches_[pin];
    watch.digest = digest;
    watch.updating = false;
}

std::vector<int32_t> WatchedInstance::parameterPins() const {
    std::vector<int32_t> pins;
    const auto& layout = host_->layout();
    for (size_t pin = 0; pin < layout.size(); ++pin) {
        const PinDescription& description = layout[pin].description;
        // Pins with a null variable are left out, since callers copy to or from that address
        // directly.
        if (description.dataType == PinDataType::Int16 && description.variable != nullptr) {
            pins.push_back(static_cast<int32_t>(pin));
        }
    }
    return pins;
}

// In ascending pin order, on which blockDigest and blockContents depend for comparable results.
// The blocks listed are not null, so callers dereference them without a test.
std::vector<int32_t> WatchedInstance::outputBlockPins() {
    std::vector<int32_t> pins;
    for (int32_t pin = 0; pin < host_->pinCount(); ++pin) {
        if (host_->block(pin) != nullptr && !inputs_.isInput(pin)) {
            pins.push_back(pin);
        }
    }
    return pins;
}

std::string WatchedInstance::pinLabel(int32_t pin) const {
    const auto& layout = host_->layout();
    // The module may have named any number in a request, so a pin outside the layout gets a plain
    // label. The negative test has to precede the cast, which would make -1 a huge index.
    if (pin < 0 || static_cast<size_t>(pin) >= layout.size()) {
        return format("pin %d", pin);
    }
    return format("pin %d %s", pin, describeText(layout[size_t(pin)].description.name, 64).c_str());
}

uint64_t WatchedInstance::blockDigest() {
    uint64_t digest = kDigestStart;
    for (const int32_t pin : outputBlockPins()) {
        const uint64_t one = digestOf(*host_->block(pin));
        // mix takes 32 bits at a time, so the low half goes in first, then the high half:
        // 0x1122334455667788 enters as 0x55667788 and 0x11223344.
        digest = mix(mix(digest, static_cast<uint32_t>(one)), static_cast<uint32_t>(one >> 32));
    }
    return digest;
}

// midiDigest_ accumulates over the instance's whole life, whereas blockDigest depends on the
// present samples alone. Two results are comparable only if both instances have been through the
// same steps since creation.
uint64_t WatchedInstance::outputDigest() {
    return mix(mix(blockDigest(), static_cast<uint32_t>(midiDigest_)),
               static_cast<uint32_t>(midiDigest_ >> 32));
}

// Bits rather than floats, so that comparing two results treats a NaN as equal to itself and tells
// 0 from -0.
std::vector<uint32_t> WatchedInstance::blockContents() {
    std::vector<uint32_t> contents;
    for (const int32_t pin : outputBlockPins()) {
        const host::SampleBlock* block = host_->block(pin);
        for (int32_t i = 0; i < block->samples(); ++i) {
            contents.push_back(block->bitsAt(i));
        }
    }
    return contents;
}

}  // namespace modhost::check
