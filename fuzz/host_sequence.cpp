/*
 * Turns a string of bytes into the calls a host could make on a module library, and aborts at the
 * first broken rule. runHostSequence takes one action code a step, and the action's function reads
 * its own operands from the same Reader. Two slots hold instances, each living from a create until
 * a close, a new create or the end of the run. Rules are checked at three points: on an action's
 * own answers, on the requests a module makes of the host (RequestCheck), and on the module's
 * record after the actions that keep the instance (checkRecord).
 */
#include "fuzz/host_sequence.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "host/host_instance.h"

namespace fuzz {

namespace {

// A broken rule the sanitizers cannot see: say which, and stop as a crash does.
#define SEQUENCE_CHECK(condition, rule)                                     \
    do {                                                                    \
        if (!(condition)) {                                                 \
            std::fprintf(stderr, "host sequence: broken rule: %s\n", rule); \
            std::abort();                                                   \
        }                                                                   \
    } while (0)

// The largest block the harness sets. Every fill of a block costs a traced comparison per
// sample, and a module does nothing at 4096 samples that it does not do at 200, so sizes above
// kUsualBlockSamples are folded below it: only the largest itself stays, for a large block.
constexpr int32_t kMaxBlockSamples = 4096;
constexpr int32_t kUsualBlockSamples = 256;
// Unless its create asks for the module's own default (1024), an instance starts with blocks of
// this size: most sequences never set one, and would fill blocks of 1024 at every open.
constexpr int32_t kStartBlockSamples = 16;
// The flags (but bit 0, the callback) that keep the module's default. One byte value rather than
// one bit: a fill of five blocks of 1024 costs as much as a whole usual run, and a module does
// nothing at its default that a few inputs do not show, so random flags seldom ask for it.
constexpr uint8_t kKeepDefaultMask = 0xFE;
// Compared after masking off bit 0, so only the flag bytes 0x02 and 0x03, two of 256, keep the
// default size.
constexpr uint8_t kKeepDefault = 0x02;
constexpr int32_t kMaxPinCount = 300;
// The slot is picked by one bit of the action code, so a larger count would leave the further
// slots unused.
constexpr int kSlots = 2;

// Reads operands as little-endian numbers from bytes it does not own, which must outlive it. Past
// the end every read gives 0 rather than failing, so an input cut off in the middle of an action
// still runs that action.
class Reader {
  public:
    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool done() const { return position_ >= size_; }
    uint8_t u8() { return position_ < size_ ? data_[position_++] : 0; }
    uint16_t u16() {
        // The low byte is read in a statement of its own because the operands of | have no set
        // order: the bytes 34 12 must give 0x1234 with every compiler. u32 does the same with its
        // halves.
        const uint16_t low = u8();
        return static_cast<uint16_t>(low | (u8() << 8));
    }
    uint32_t u32() {
        const uint32_t low = u16();
        return low | (static_cast<uint32_t>(u16()) << 16);
    }
    int32_t i32() { return static_cast<int32_t>(u32()); }

  private:
    const uint8_t* data_;
    size_t size_;
    size_t position_ = 0;
};

// The routine a callRoutine event may name: the module runs it with its own object.
int routineRuns = 0;
// Written by harnessRoutine and read by sendEvent straight after the event, together with
// routineRuns. Both are plain globals, so sequences must not run on several threads at once.
void* routineObject = nullptr;
void MODULE_CDECL harnessRoutine(void* object) {
    ++routineRuns;
    routineObject = object;
}

// Copies the bits unchanged, so NaNs, infinities and denormals can all reach the module.
float floatFromBits(uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// A list of what is allowed: a module that starts to make another request aborts its sequence
// until the opcode is added here.
bool isRequestOfTheseModules(HostOpcode opcode) {
    switch (opcode) {
        case HostOpcode::setPinStatus:
        case HostOpcode::getSampleClock:
        case HostOpcode::sendMidi:
        case HostOpcode::getPinBufferAddress:
        case HostOpcode::sleep:
        case HostOpcode::getTotalPinCount:
        case HostOpcode::processFunctionChanged:
            return true;
        default:
            return false;
    }
}

// The instance is null before the first create and after a close; runHostSequence tests for that
// before it uses the slot.
struct Slot {
    std::unique_ptr<host::HostInstance> instance;
    // The record as makeModule returned it; every word but processRoutine must keep its value.
    ModuleRecord created{};
};

// Needs a live instance. The copy in slot.created is what the words are compared with, so it has
// to be taken before anything else drives the module.
void checkRecord(const Slot& slot) {
    const ModuleRecord* record = slot.instance->record();
    SEQUENCE_CHECK(record->magic == slot.created.magic && record->version == 1 &&
                       record->hostData == slot.created.hostData &&
                       record->object == slot.created.object &&
                       record->dispatcher == slot.created.dispatcher &&
                       record->eventHandler == slot.created.eventHandler,
                   "the record's words stay as created");
    // The routine may change, as when a module selects its own process function at open, so it is
    // only required not to be null.
    SEQUENCE_CHECK(record->processRoutine != nullptr, "the record always names a routine");
}

// What every request of an instance must be.
class RequestCheck : public host::HostObserver {
  public:
    // Keeps a reference and a pointer into the instance, so it must not be called once that
    // instance is gone.
    RequestCheck(const host::HostInstance& instance, const ModuleRecord* record)
        : instance_(instance), record_(record) {}
    void requestMade(const host::HostRequest& request) override {
        SEQUENCE_CHECK(request.record == record_, "a request carries the instance's record");
        SEQUENCE_CHECK(isRequestOfTheseModules(request.opcode), "a request the modules make");
        SEQUENCE_CHECK(request.floatValue == 0.0f, "every request's float is 0");
        // The index is held to the pin range for these two opcodes only; for the others it is not
        // checked here.
        if (request.opcode == HostOpcode::setPinStatus || request.opcode == HostOpcode::sendMidi) {
            SEQUENCE_CHECK(request.index >= 0 && request.index < instance_.pinCount(),
                           "a pin request names a pin the host gave");
        }
    }

  private:
    const host::HostInstance& instance_;
    const ModuleRecord* record_;
};

void create(Slot& slot, const host::ModuleLibrary& library, Reader& in) {
    host::HostOptions options;
    const uint8_t flags = in.u8();
    options.withCallback = (flags & 1) != 0;
    // The remainder by 301 gives 0 to 300 inclusive, so instances with no pins, or with fewer than
    // the module describes, occur too.
    options.pinCount = in.u16() % (kMaxPinCount + 1);
    options.guardSamples = 0;  // exact-size blocks, so that AddressSanitizer sees an overrun
    // A plain observer stands in while the instance is being made, since RequestCheck needs both
    // the instance and its record. Requests made before the setObserver call below are therefore
    // not checked by it.
    options.observer = std::make_shared<host::HostObserver>();
    slot.instance.reset();  // the host drops the old instance: closed by its destructor
    slot.instance = host::HostInstance::create(library, options);
    SEQUENCE_CHECK(slot.instance != nullptr, "makeModule(0, 1) creates an instance");
    // A copy, not a pointer: the live record is what later checks compare against it.
    slot.created = *slot.instance->record();
    host::HostInstance* instance = slot.instance.get();
    if ((flags & kKeepDefaultMask) != kKeepDefault) {
        instance->setBlockSize(kStartBlockSamples);
    }
    const ModuleRecord* record = instance->record();
    instance->setObserver(std::make_shared<RequestCheck>(*instance, record));
}

// Both operands are read before any test, so the action takes three bytes whether or not it stores
// anything.
void setParameter(host::HostInstance& instance, Reader& in) {
    const uint8_t pin = in.u8();
    const int16_t value = static_cast<int16_t>(in.u16());
    const auto& layout = instance.layout();
    // With the pins laid out, the store goes through the instance, and only for an Int16 pin that
    // has a variable; other pins are passed over.
    if (pin < layout.size()) {
        const PinDescription& description = layout[pin].description;
        if (description.dataType == PinDataType::Int16 && description.variable != nullptr) {
            instance.setParameter(pin, value);
        }
        return;
    }
    // Before the host has laid out the pins it can still store through a description.
    PinDescription description;
    // A pin number beyond a layout that is not empty is ignored; only an empty layout leads to a
    // store through the description.
    if (layout.empty() && instance.describePin(pin, &description) &&
        description.dataType == PinDataType::Int16 && description.variable != nullptr) {
        std::memcpy(description.variable, &value, sizeof value);
    }
}

// The low two bits of kind choose the event type. The four value words are read for every kind,
// though a routine event then replaces its extra word.
void sendEvent(host::HostInstance& instance, Reader& in) {
    const uint8_t kind = in.u8();
    ModuleEvent event{};
    switch (static_cast<EventKind>(kind & 3)) {
        case EventKind::pinStatus:
            event.type = EventType::pinStatusChange;
            break;
        case EventKind::midi:
            event.type = EventType::midiData;
            break;
        case EventKind::routine:
            event.type = EventType::callRoutine;
            break;
        case EventKind::raw:
            // Any 32-bit type can come up here, including the values of the named types.
            event.type = static_cast<EventType>(in.i32());
            break;
    }
    event.timeStamp = in.i32();
    event.value1 = in.i32();
    event.value2 = in.i32();
    event.extra = in.i32();
    event.hostWord = 0xC0FFEEu;
    // Tested on the type and not on kind, because a raw event can carry the callRoutine type as
    // well, and its extra word must then be replaced before the module runs it.
    const bool routine = event.type == EventType::callRoutine;
    if (routine) {
        // Running the routine a host names is the feature: only ever name a real one.
        event.extra = (event.extra & 1) != 0
                          ? static_cast<int32_t>(reinterpret_cast<uintptr_t>(&harnessRoutine))
                          : 0;
    }
    // The count only grows, so the difference across this one event tells whether the routine ran
    // not at all, once or more often.
    const int runsBefore = routineRuns;
    instance.sendEvent(event);
    if (routine) {
        SEQUENCE_CHECK(routineRuns == runsBefore + (event.extra != 0 ? 1 : 0),
                       "a callRoutine event runs its routine once, and 0 runs nothing");
        if (event.extra != 0) {
            SEQUENCE_CHECK(routineObject == instance.record()->object,
                           "the routine runs on the module object");
        }
    } else {
        SEQUENCE_CHECK(routineRuns == runsBefore, "only a callRoutine event runs a routine");
    }
}

// The index is any 32-bit number, negative ones included. The record is filled with one byte and
// copied before the call, so a write shows up as a difference, unless it happens to write the fill
// byte; the fill varies with the input.
void getPinProperties(host::HostInstance& instance, Reader& in) {
    const int32_t index = in.i32();
    const uint8_t fill = in.u8();
    PinDescription description;
    std::memset(&description, fill, sizeof description);
    PinDescription before;
    // A copy of all the bytes, padding included, which the memcmp below depends on.
    std::memcpy(&before, &description, sizeof before);
    const int32_t answer =
        instance.dispatch(DispatchOpcode::getPinProperties, index, 0, &description);
    SEQUENCE_CHECK(answer == 0 || answer == 1, "getPinProperties answers 1 or 0");
    if (answer == 0) {
        SEQUENCE_CHECK(std::memcmp(&description, &before, sizeof before) == 0,
                       "a refused index leaves the host's record untouched");
    } else {
        SEQUENCE_CHECK(description.reserved == before.reserved, "reserved is never written");
    }
}

void getProcessFunction(host::HostInstance& instance) {
    const ProcessFunctionDescriptor* descriptor = instance.getProcessFunction();
    SEQUENCE_CHECK(descriptor != nullptr, "getProcessFunction returns its descriptor");
    SEQUENCE_CHECK(descriptor->kind == 1 && descriptor->size == 16 && descriptor->reserved == 0,
                   "the descriptor reads 1, 16, function, 0");
    const ProcessFunction* function = descriptor->function;
    // Ties the two ways of finding the routine together: the descriptor must follow whatever the
    // record names at this moment.
    SEQUENCE_CHECK(function->routine == instance.record()->processRoutine &&
                       function->adjustment == 0 && function->virtualBaseOffset == 0 &&
                       function->virtualBaseIndex == 0,
                   "the process function is the record's routine, unadjusted");
}

// All four operands are read before the early return, so a skipped command uses up as many bytes
// as one that is sent.
void otherCommand(host::HostInstance& instance, Reader& in) {
    const int32_t opcode = in.i32();
    const int32_t index = in.i32();
    const int32_t value = in.i32();
    const float floatValue = floatFromBits(in.u32());
    const auto command = static_cast<DispatchOpcode>(opcode);
    // Open, close and block sizes have actions of their own, which keep the host's side right.
    if (command == DispatchOpcode::open || command == DispatchOpcode::close ||
        command == DispatchOpcode::setBlockSize) {
        return;
    }
    uint32_t scratch[8] = {};
    // Only command12 gets memory to work on. The rest, getPinProperties among them, are sent a
    // null pointer and must still answer 0, apart from getProcessFunction.
    void* pointer = command == DispatchOpcode::command12 ? scratch : nullptr;
    const int32_t answer = instance.dispatch(command, index, value, pointer, floatValue);
    if (command == DispatchOpcode::getProcessFunction) {
        SEQUENCE_CHECK(answer != 0, "getProcessFunction returns an address");
    } else {
        SEQUENCE_CHECK(answer == 0, "every other command yields 0");
    }
}

void getModuleProperties(const host::ModuleLibrary& library, Reader& in) {
    const int32_t index = in.i32();
    const uint8_t fill = in.u8();
    ModuleProperties properties;
    std::memset(&properties, fill, sizeof properties);
    ModuleProperties before;
    std::memcpy(&before, &properties, sizeof before);
    const int32_t answer = library.getModuleProperties(index, &properties);
    SEQUENCE_CHECK(answer == (index == 0 ? 1 : 0), "only module 0 is described");
    SEQUENCE_CHECK(properties.interfaceVersion == kInterfaceVersion,
                   "the interface version is written for every index");
    // Words 4 and 5 are never written; on a refusal neither are words 1 to 3.
    const size_t kept = index == 0 ? 3 * sizeof(uint32_t) : 0;
    // The comparison starts at byte 12 for index 0, past the three words that are filled in, and
    // at byte 0 for other indexes. It stops where interfaceVersion begins, because that word is
    // written either way.
    SEQUENCE_CHECK(std::memcmp(reinterpret_cast<const char*>(&properties) + kept,
                               reinterpret_cast<const char*>(&before) + kept,
                               offsetof(ModuleProperties, interfaceVersion) - kept) == 0,
                   "getModuleProperties writes only the words that apply");
    if (answer == 1) {
        SEQUENCE_CHECK(properties.name != nullptr && properties.identifier != nullptr &&
                           properties.about != nullptr,
                       "module 0 has its three texts");
    }
}

// A host callback that answers 0 to every request, for modules made without a HostInstance around
// them.
int32_t MODULE_CDECL answerNothing(ModuleRecord*, HostOpcode, int32_t, int32_t, void*, float) {
    return 0;
}

// Calls the library directly, with no slot and no observer. The data word is the address of a
// local variable, so the module must be closed before this function returns.
void makeModule(const host::ModuleLibrary& library, Reader& in) {
    const int32_t index = in.i32();
    const int32_t kind = in.i32();
    const bool withCallback = (in.u8() & 1) != 0;
    int hostData = 0;
    ModuleRecord* record =
        library.makeModule(index, kind, withCallback ? &answerNothing : nullptr, &hostData);
    if (index != 0 || kind != 1) {
        SEQUENCE_CHECK(record == nullptr, "makeModule refuses any index but 0 and kind but 1");
        return;
    }
    SEQUENCE_CHECK(record != nullptr && record->hostData == &hostData,
                   "makeModule(0, 1) keeps the host's data word");
    // Closes a module that was never opened. The record is not touched after this call.
    SEQUENCE_CHECK(record->dispatcher(record, DispatchOpcode::close, 0, 0, nullptr, 0.0f) == 1,
                   "close yields 1");
}

// Sizes up to 256 pass unchanged, zero and negative ones included: 0xFFFF becomes -1. Of the
// larger ones 4096 stays and the rest are folded: 300 gives 44 and 512 gives 0.
int32_t blockSizeFrom(uint16_t bits) {
    const int32_t samples = static_cast<int16_t>(bits);
    if (samples <= kUsualBlockSamples || samples == kMaxBlockSamples) {
        return samples;
    }
    return samples % kUsualBlockSamples;
}

}  // namespace

void runHostSequence(const host::ModuleLibrary& library, const uint8_t* data, size_t size) {
    Reader in(data, size);
    Slot slots[kSlots];
    // Each code counts as a step, even one that does nothing, so kMaxActions bounds the run
    // however long the input is.
    for (size_t step = 0; step < kMaxActions && !in.done(); ++step) {
        const uint8_t code = in.u8();
        // Bit 7 picks the slot and the low four bits the action; bits 4 to 6 are ignored. The code
        // 0x83 means action 3 on slot 1.
        Slot& slot = slots[(code >> 7) & 1];
        const auto action = static_cast<Action>(code & 0x0F);
        // This action and the next two need no live instance, so they are handled before the test
        // for an empty slot.
        if (action == Action::create) {
            create(slot, library, in);
            continue;
        }
        if (action == Action::getModuleProperties) {
            getModuleProperties(library, in);
            continue;
        }
        if (action == Action::makeModule) {
            makeModule(library, in);
            continue;
        }
        // Only the code byte has been used here: the bytes that would have been operands are read
        // as the next codes.
        if (!slot.instance) {
            continue;  // nothing to drive in this slot until a create
        }
        host::HostInstance& instance = *slot.instance;
        switch (action) {
            case Action::create:
            case Action::getModuleProperties:
            case Action::makeModule:
                break;
            case Action::prepare:
                instance.prepare();
                break;
            case Action::setBlockSize:
                instance.setBlockSize(blockSizeFrom(in.u16()));
                break;
            case Action::setSampleRate:
                instance.setSampleRate(floatFromBits(in.u32()));
                break;
            case Action::open:
                instance.open();
                break;
            case Action::setParameter:
                setParameter(instance, in);
                break;
            case Action::event:
                sendEvent(instance, in);
                break;
            case Action::process:
                instance.process();
                break;
            case Action::getPinProperties:
                getPinProperties(instance, in);
                break;
            case Action::getProcessFunction:
                getProcessFunction(instance);
                break;
            case Action::close:
                SEQUENCE_CHECK(instance.close() == 1, "close yields 1");
                slot.instance.reset();
                // Goes on to the next step of the loop, past checkRecord, which would otherwise
                // use the instance just dropped.
                continue;
            case Action::otherCommand:
                otherCommand(instance, in);
                break;
            default:
                continue;
        }
        // Runs after each action that was carried out on a surviving instance, so a changed word
        // is reported at the step that changed it.
        checkRecord(slot);
    }
}

}  // namespace fuzz
