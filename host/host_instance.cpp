/*
 * Drives one module instance through its record: commands go out through dispatch, blocks through
 * process and events through sendEvent, while the module's own requests come back through callback
 * into answer. The order is create, prepare, open, then process and events, then close, after
 * which the record is gone and nothing more may be sent. Blocks whose address sits in a module
 * variable are replaced when the size changes; blocks handed out by address stay where they are,
 * so a size they cannot hold is refused. Requests can arrive in the middle of a call and read
 * clock_ and blockSize_ as they stand at that moment.
 */
#include "host/host_instance.h"

#include <cstdlib>
#include <cstring>

namespace host {

namespace {

// No module describes more; a bound keeps a module that never refuses from hanging the host.
constexpr int32_t kMaxDescriptions = 4096;
// Only sizes the reservation in describePins; a module with more descriptions still has them read,
// up to kMaxDescriptions.
constexpr size_t kUsualDescriptions = 32;

// Plain pointers, constant-initialised and never destroyed, so that an instance that outlives
// the program's other statics (one held in a static itself) still closes cleanly at exit.
HostInstance* firstLiveInstance = nullptr;
std::function<void(const HostRequest&)>* strayRequestHandler = nullptr;

// Reads leading decimal digits and ignores what follows: "12abc" gives 12, and text without a
// leading number gives 0, as null does.
int16_t parseDefault(const char* text) {
    if (text == nullptr) {
        return 0;
    }
    return static_cast<int16_t>(std::strtol(text, nullptr, 10));
}

}  // namespace

// A null observer is replaced here and in setObserver, so observer_ is never null and the other
// methods use it unchecked.
HostInstance::HostInstance(const HostOptions& options)
    : options_(options),
      observer_(options.observer ? options.observer : std::make_shared<RecordingObserver>()) {}

void HostInstance::setObserver(std::shared_ptr<HostObserver> observer) {
    observer_ = observer ? std::move(observer) : std::make_shared<RecordingObserver>();
}

// The reference belongs to the current observer, so it must not be kept across setObserver. The
// static empty list gives the other case something that outlives the call.
const std::vector<HostRequest>& HostInstance::requests() const {
    static const std::vector<HostRequest> kNone;
    const RecordingObserver* recording = observer_->recording();
    return recording != nullptr ? recording->requests() : kNone;
}

void HostInstance::clearRequests() {
    RecordingObserver* recording = observer_->recording();
    if (recording != nullptr) {
        recording->clearRequests();
    }
}

const std::vector<ReplacedBlock>& HostInstance::replacedBlocks() const {
    static const std::vector<ReplacedBlock> kNone;
    const RecordingObserver* recording = observer_->recording();
    return recording != nullptr ? recording->replacedBlocks() : kNone;
}

std::unique_ptr<HostInstance> HostInstance::create(const ModuleLibrary& library,
                                                   const HostOptions& options, std::string* error) {
    std::unique_ptr<HostInstance> instance(new HostInstance(options));
    // The instance's own address goes to the module as host data, so it must exist on the heap
    // before the record does and never move.
    instance->record_ =
        library.makeModule(0, 1, options.withCallback ? &callback : nullptr, instance.get());
    if (instance->record_ == nullptr) {
        if (error != nullptr) {
            *error = library.path() + ": makeModule(0, 1) returned null";
        }
        // record_ is still null here, so the destructor sends no close to a module that was never
        // made.
        return nullptr;
    }
    // Linked only once record_ is known, because answerByRecord finds an instance by comparing
    // that address.
    instance->linkLive();
    return instance;
}

// The members are destroyed after this body, so the blocks still exist while the module handles
// close.
HostInstance::~HostInstance() {
    if (record_ != nullptr) {
        close();
    }
}

int32_t HostInstance::dispatch(DispatchOpcode opcode, int32_t index, int32_t value, void* pointer,
                               float floatValue) {
    return record_->dispatcher(record_, opcode, index, value, pointer, floatValue);
}

// Zeroing first matters because describePins reuses one description: a field the module leaves
// alone reads as zero, not as the previous pin's value.
bool HostInstance::describePin(int32_t index, PinDescription* description) {
    *description = PinDescription{};
    return dispatch(DispatchOpcode::getPinProperties, index, 0, description) != 0;
}

std::vector<PinDescription> HostInstance::describePins() {
    std::vector<PinDescription> descriptions;
    // Room for every pin of the usual module at once: one allocation rather than one per
    // doubling, at each of the many prepares of a fuzzing run.
    descriptions.reserve(kUsualDescriptions);
    PinDescription description;
    for (int32_t index = 0; index < kMaxDescriptions && describePin(index, &description); ++index) {
        descriptions.push_back(description);
    }
    return descriptions;
}

// The pin number is the index into layout_, which can differ from the description index when
// descriptions are skipped. Variable blocks are keyed by that pin number, and storeBlockAddresses
// relies on it.
void HostInstance::prepare() {
    prepared_ = true;
    descriptions_ = describePins();
    pinCount_ = options_.pinCount >= 0 ? options_.pinCount : describedPinCount(descriptions_);
    layout_ = layoutPins(descriptions_, pinCount_);
    for (size_t pin = 0; pin < layout_.size(); ++pin) {
        const PinDescription& description = layout_[pin].description;
        if (description.variable == nullptr) {
            continue;
        }
        if (description.dataType == PinDataType::Int16) {
            const int16_t value = parseDefault(description.defaultText);
            std::memcpy(description.variable, &value, sizeof value);
        } else if (description.dataType == PinDataType::SampleBuffer) {
            replaceVariableBlock(static_cast<int32_t>(pin), blockSize_);
        }
    }
    // Needed after the loop: until it runs, the module's variables do not hold the addresses of
    // the new blocks.
    storeBlockAddresses();
}

// Keys come from prepare, which adds a pin only when its variable is non-null, so the pointer
// needs no check here.
void HostInstance::storeBlockAddresses() {
    for (auto& [pin, block] : variableBlocks_) {
        float* address = block.data();
        std::memcpy(layout_[static_cast<size_t>(pin)].description.variable, &address,
                    sizeof address);
    }
}

void HostInstance::replaceVariableBlock(int32_t pin, int32_t samples) {
    auto found = variableBlocks_.find(pin);
    if (found != variableBlocks_.end()) {
        // The observer gets the old block before the erase, its one chance to move it out. The
        // erase must also precede emplace, which would leave an existing entry unchanged.
        observer_->blockReplaced(pin, found->second);
        variableBlocks_.erase(found);
    }
    variableBlocks_.emplace(pin, SampleBlock(samples, options_.guardSamples));
}

bool HostInstance::setBlockSize(int32_t samples) {
    // Checked before any block is touched, so a refusal leaves the instance as it was.
    if (!askedBlocksHold(samples)) {
        return false;
    }
    // The pins are copied first because replaceVariableBlock erases and inserts map entries, which
    // would invalidate an iterator over the same map.
    std::vector<int32_t> pins;
    for (const auto& entry : variableBlocks_) {
        pins.push_back(entry.first);
    }
    for (const int32_t pin : pins) {
        replaceVariableBlock(pin, samples);
    }
    // The new addresses are in place before the command goes out, so a module that reads its
    // variables while handling it finds the new blocks.
    storeBlockAddresses();
    return announceBlockSize(samples);
}

bool HostInstance::announceBlockSize(int32_t samples) {
    if (!askedBlocksHold(samples)) {
        return false;
    }
    // Set before the dispatch, so a block first requested while the module handles the command is
    // made at the new size.
    blockSize_ = samples;
    // The module keeps these addresses: the blocks change size where they are.
    for (auto& [pin, block] : askedBlocks_) {
        block.resize(samples, true);
    }
    dispatch(DispatchOpcode::setBlockSize, 0, samples);
    return true;
}

// A size equal to the room fits: room for 16384 takes 16384 and refuses 16385. Variable blocks are
// not asked, since they are replaced rather than re-sized.
bool HostInstance::askedBlocksHold(int32_t samples) const {
    for (const auto& entry : askedBlocks_) {
        if (samples > entry.second.capacity()) {
            return false;
        }
    }
    for (const auto& entry : givenBlocks_) {
        if (samples > entry.second.capacity) {
            return false;
        }
    }
    return true;
}

void HostInstance::setSampleRate(float rate) {
    dispatch(DispatchOpcode::setSampleRate, 0, 0, nullptr, rate);
}

void HostInstance::open() {
    if (!prepared_) {
        prepare();
    }
    dispatch(DispatchOpcode::open);
}

int32_t HostInstance::close() {
    // Sent while the instance is still linked and record_ still set, so requests the module makes
    // during close are answered.
    const int32_t result = dispatch(DispatchOpcode::close);
    unlinkLive();
    record_ = nullptr;
    return result;
}

const ProcessFunctionDescriptor* HostInstance::getProcessFunction() {
    // Going through uint32_t keeps an address with its top bit set from being sign-extended where
    // pointers are wider: an answer of -2147483648 means 0x80000000.
    return reinterpret_cast<const ProcessFunctionDescriptor*>(static_cast<uintptr_t>(
        static_cast<uint32_t>(dispatch(DispatchOpcode::getProcessFunction))));
}

void HostInstance::process() {
    record_->processRoutine(record_->object);
    // The clock moves only after the routine, which therefore sees the block's start: at size
    // 1024, a first block at 0 is followed by one at 1024. Any clockStep taken during the block
    // stays added.
    if (blockSize_ > 0) {
        clock_ += blockSize_;
    }
}

void HostInstance::sendEvent(const ModuleEvent& event) {
    // The module gets a pointer to this copy, so it may write to the event without touching the
    // caller's, and lastEvent can show the result.
    event_ = event;
    const int32_t blockClock = clock_;
    clock_ = event.timeStamp;
    record_->eventHandler(record_->object, &event_);
    // Restoring the saved value also drops any clockStep added while the event was handled.
    clock_ = blockClock;
}

void HostInstance::sendMidi(int32_t timeStamp, int32_t message, int32_t input) {
    sendEvent({timeStamp, EventType::midiData, message, input, 0, 0});
}

void HostInstance::sendPinStatus(int32_t pin, int32_t status) {
    sendPinStatusAt(pin, status, clock_);
}

void HostInstance::sendPinStatusAt(int32_t pin, int32_t status, int32_t timeStamp) {
    sendEvent({timeStamp, EventType::pinStatusChange, status, 0, pin, 0});
}

void HostInstance::runRoutine(ModuleRoutine routine) {
    sendEvent({clock_, EventType::callRoutine, 0, 0,
               static_cast<int32_t>(reinterpret_cast<uintptr_t>(routine)), 0});
}

void HostInstance::setParameter(int32_t pin, int16_t value) {
    setParameterAt(pin, value, clock_);
}

void HostInstance::setParameterAt(int32_t pin, int16_t value, int32_t timeStamp) {
    // at() throws std::out_of_range for a pin outside the layout, including a negative one, which
    // the cast turns into a huge index; before prepare the layout is empty. The value is stored
    // ahead of the event so that the handler already finds it.
    void* variable = layout_.at(static_cast<size_t>(pin)).description.variable;
    if (variable != nullptr) {
        std::memcpy(variable, &value, sizeof value);
    }
    sendPinStatusAt(pin, static_cast<int32_t>(PinStatus::Changed), timeStamp);
}

// A pointer to a variable block lasts only until the next prepare or setBlockSize replaces that
// block.
SampleBlock* HostInstance::block(int32_t pin) {
    auto found = variableBlocks_.find(pin);
    if (found != variableBlocks_.end()) {
        return &found->second;
    }
    found = askedBlocks_.find(pin);
    return found != askedBlocks_.end() ? &found->second : nullptr;
}

bool HostInstance::guardsIntact() const {
    for (const auto* blocks : {&variableBlocks_, &askedBlocks_}) {
        for (const auto& entry : *blocks) {
            if (!entry.second.guardIntact()) {
                return false;
            }
        }
    }
    return true;
}

// Inline into the callback: every module request goes through here.
inline int32_t HostInstance::answer(const HostRequest& request) {
    ++requestCount_;
    // The observer runs before the answer is worked out, so it sees the clock that getSampleClock
    // is about to return.
    observer_->requestMade(request);
    switch (request.opcode) {
        case HostOpcode::getTotalPinCount:
            return pinCount_;
        case HostOpcode::getSampleClock: {
            const int32_t now = clock_;
            clock_ += observer_->clockStep();
            return now;
        }
        case HostOpcode::getPinBufferAddress:
            return bufferAddress(request.index);
        default:
            return 0;
    }
}

int32_t MODULE_CDECL HostInstance::callback(ModuleRecord* record, HostOpcode opcode, int32_t index,
                                            int32_t value, void* pointer, float floatValue) {
    const HostRequest request{record, opcode, index, value, pointer, floatValue};
    // With a handler set, the record is not dereferenced here, as it may be some other address;
    // otherwise its hostData must point to a HostInstance.
    if (strayRequestHandler != nullptr) {
        return answerByRecord(request);
    }
    auto* self = static_cast<HostInstance*>(record->hostData);
    return self->answer(request);
}

// Out of line, like bufferAddress, so that the usual path through the callback stays short.
int32_t HostInstance::answerByRecord(const HostRequest& request) {
    for (HostInstance* live = firstLiveInstance; live != nullptr; live = live->nextLive_) {
        if (live->record_ == request.record) {
            return live->answer(request);
        }
    }
    (*strayRequestHandler)(request);
    return 0;
}

void HostInstance::setStrayRequestHandler(std::function<void(const HostRequest&)> handler) {
    delete strayRequestHandler;
    strayRequestHandler =
        handler ? new std::function<void(const HostRequest&)>(std::move(handler)) : nullptr;
}

void HostInstance::linkLive() {
    nextLive_ = firstLiveInstance;
    if (firstLiveInstance != nullptr) {
        firstLiveInstance->previousLive_ = this;
    }
    firstLiveInstance = this;
}

void HostInstance::unlinkLive() {
    if (previousLive_ != nullptr) {
        previousLive_->nextLive_ = nextLive_;
    } else if (firstLiveInstance == this) {
        // An instance with no predecessor is the head, so the head moves on to its successor.
        firstLiveInstance = nextLive_;
    }
    if (nextLive_ != nullptr) {
        nextLive_->previousLive_ = previousLive_;
    }
    nextLive_ = nullptr;
    previousLive_ = nullptr;
}

// Out of line, so that answering every other request stays a few instructions.
int32_t HostInstance::bufferAddress(int32_t pin) {
    const auto given = givenBlocks_.find(pin);
    if (given != givenBlocks_.end()) {
        return static_cast<int32_t>(reinterpret_cast<uintptr_t>(given->second.data));
    }
    auto found = askedBlocks_.find(pin);
    if (found == askedBlocks_.end()) {
        // With a guard of 16 and the default capacity, a block at size 1024 gets room for 16384.
        // With a guard of 0 the capacity is 0, so an inputBlock is asked for exactly 1024 and a
        // later 2048 is refused.
        const int32_t capacity = options_.guardSamples > 0 ? options_.bufferCapacity : 0;
        if (options_.inputBlock && isSampleInput(pin)) {
            const int32_t samples = blockSize_ > 0 ? blockSize_ : 0;
            const int32_t room = capacity > samples ? capacity : samples;
            float* data = options_.inputBlock(pin, samples, room);
            if (data != nullptr) {
                givenBlocks_.emplace(pin, GivenBlock{data, room});
                return static_cast<int32_t>(reinterpret_cast<uintptr_t>(data));
            }
        }
        // Also reached when inputBlock returned null; the entry made here is found next time, so
        // the giver is not asked again for this pin.
        found = askedBlocks_.emplace(pin, SampleBlock(blockSize_, options_.guardSamples, capacity))
                    .first;
    }
    return static_cast<int32_t>(reinterpret_cast<uintptr_t>(found->second.data()));
}

bool HostInstance::isSampleInput(int32_t pin) const {
    // The pin comes straight from the module's request, so it is checked before it indexes the
    // layout.
    if (pin < 0 || static_cast<size_t>(pin) >= layout_.size()) {
        return false;
    }
    const PinDescription& description = layout_[static_cast<size_t>(pin)].description;
    return description.direction == PinDirection::Input &&
           description.dataType == PinDataType::SampleBuffer;
}

}  // namespace host
