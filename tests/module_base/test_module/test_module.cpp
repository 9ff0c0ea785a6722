// The test module: a deliverable of the tests' own that reports what the layer calls
// (test_module_protocol.h). Its allocator counts live objects and arrays library-wide, so a test
// can tell whether a pin table was released, and can be told to fail the next pin table.
#include <cstdlib>
#include <cstring>
#include <new>

#include "module_base/deliverable.h"
#include "module_base/module_base.h"
#include "module_base/record_entries.h"
#include "tests/module_base/test_module/test_module_protocol.h"

namespace {

using namespace test_module;

// The library's allocator: every new and delete of the layer and the module come here (the
// library's symbols are local, so these bind inside it and nowhere else).
int32_t liveObjects = 0;
// Kept apart from liveObjects so that a pin table left behind shows up even while module objects
// come and go.
int32_t liveArrays = 0;
// Counts attempts, including refused and forced failures, and is not lowered by a release.
int32_t allocations = 0;
// One-shot: set by controlFailNextTable and cleared by the array allocation that it fails.
bool failNextArray = false;
bool failNextObject = false;

// More than a 32-bit process can hold is refused here, before malloc (or a sanitizer's) sees it.
constexpr std::size_t kLargestAllocation = std::size_t(1) << 30;

// `live` is the counter to raise, and only success raises it, so it matches what release later
// lowers. Size 0 asks for 1 byte because malloc(0) may return null, which would look like a
// failure. A request of exactly 1 << 30 bytes still reaches malloc; one byte more gives null.
void* allocate(std::size_t size, int32_t& live) {
    ++allocations;
    void* memory = size > kLargestAllocation ? nullptr : std::malloc(size == 0 ? 1 : size);
    if (memory != nullptr) {
        ++live;
    }
    return memory;
}

void release(void* memory, int32_t& live) {
    // Deleting null is legal and must leave the count alone, since no allocation raised it.
    if (memory != nullptr) {
        --live;
        std::free(memory);
    }
}

void* allocateObject(std::size_t size) {
    // The flag is cleared before returning, so just one allocation fails. The attempt is counted,
    // but liveObjects is not, as nothing was handed out.
    if (failNextObject) {
        failNextObject = false;
        ++allocations;
        return nullptr;
    }
    return allocate(size, liveObjects);
}

void* allocateArray(std::size_t size) {
    if (failNextArray) {
        failNextArray = false;
        ++allocations;
        return nullptr;
    }
    return allocate(size, liveArrays);
}

constexpr char kPinName[] = "probe pin";

// The module under test: its overrides turn calls from the layer into host requests through
// report, while onCommand12 first offers each command to control, which changes or reads the
// module's state.
class TestModule : public ModuleBase {
  public:
    TestModule(HostCallback callback, void* hostData) : ModuleBase(callback, hostData) {}
    // Runs before the base destructor, so the ModuleBase part that callHost belongs to still
    // exists.
    ~TestModule() override { report(reportDestroyed); }

    void onPinStatusChanged(Pin* pin) override {
        report(reportPinStatus, pin->index, static_cast<int32_t>(pin->status), pin);
    }
    // Selects its routine first and then builds the table, as a module's open does.
    void open() override {
        // Must precede the base open: the tests expect processFunctionChanged ahead of the request
        // for the pin count.
        selectProcessFunction({&TestModule::processReport, 0, 0, 0});
        ModuleBase::open();
    }
    void close() override { report(reportClose); }

    bool getPinProperties(int32_t index, PinDescription* description) override {
        // Reported before the range check, so refused indexes appear in the log too, and before
        // any field is written, so isZero sees the record as it was handed in.
        report(reportDescribe, index, isZero(*description) ? 1 : 0);
        if (index < 0 || index >= scriptedCount) {
            return false;
        }
        const ScriptedPin& pin = script[index];
        // Gives out the address of a word inside this object. Anything other than kNoVariable must
        // be 0 to 7, because it indexes `variables` directly.
        description->variable = pin.variable == kNoVariable ? nullptr : &variables[pin.variable];
        description->direction = pin.direction;
        description->dataType = pin.dataType;
        description->name = kPinName;
        description->defaultText = pin.defaultText;
        description->flags = pin.flags;
        return true;
    }

    void onCommand8() override { report(reportCommand8); }
    void onCommand8Count(int32_t count) override { report(reportCommand8Count, count); }
    void onMidiData(int32_t clock, int32_t message, int16_t input) override {
        // The clock travels as a pointer-sized number, not an address; clockPointer in the driver
        // builds the same value for comparison.
        report(reportMidi, input, message, reinterpret_cast<void*>(static_cast<intptr_t>(clock)));
    }
    void onCommand12(int32_t value, int32_t index, void* pointer) override {
        if (!control(value, index, pointer)) {
            report(reportCommand12, index, value, pointer);
        }
    }

  private:
    // Static, so that its address is a plain routine the record can hold. It reports the pointer
    // it was given, which lets a test compare it with state.object.
    static void MODULE_CDECL processReport(void* object) {
        static_cast<TestModule*>(object)->report(reportProcess, 0, 0, object);
    }

    static bool isZero(const PinDescription& description) {
        const PinDescription zero{};
        // Compares every byte of the record, so one field left over from an earlier use is enough
        // to give false.
        return std::memcmp(&description, &zero, sizeof zero) == 0;
    }

    void report(Report opcode, int32_t index = 0, int32_t value = 0, void* pointer = nullptr) {
        callHost(static_cast<HostOpcode>(opcode), index, value, pointer, 0.0f);
    }

    // Returns true when `value` is a Control value, even if the command had no effect, such as a
    // send to an absent pin. False makes onCommand12 report the command.
    bool control(int32_t value, int32_t index, void* pointer) {
        switch (value) {
            case controlScriptPins:
                // The count is clamped to 0 to 16: index 20 copies 16 entries, index -3 leaves
                // none. The entries are copied, so the caller's array may go away afterwards.
                scriptedCount =
                    index < 0 ? 0 : (index > kMaxScriptedPins ? kMaxScriptedPins : index);
                // With no entries `pointer` is not touched, since an empty vector may pass null.
                if (scriptedCount > 0) {
                    std::memcpy(script, pointer, sizeof(ScriptedPin) * scriptedCount);
                }
                return true;
            case controlReadState:
                readState(*static_cast<ModuleState*>(pointer));
                return true;
            case controlReadPins:
                readPins(index, *static_cast<PinSnapshot*>(pointer));
                return true;
            case controlSelect:
                selectProcessFunction(*static_cast<const ProcessFunction*>(pointer));
                return true;
            case controlSampleClock:
                *static_cast<int32_t*>(pointer) = sampleClock();
                return true;
            case controlSendStatus:
                // Checked first because pinAt must only be used for an entry the table has.
                if (hasPin(index)) {
                    const PinSend& send = *static_cast<const PinSend*>(pointer);
                    pinAt(index)->sendStatus(send.clock, static_cast<PinStatus>(send.value));
                }
                return true;
            case controlSendMidi:
                if (hasPin(index)) {
                    const PinSend& send = *static_cast<const PinSend*>(pointer);
                    pinAt(index)->sendMidi(send.clock, send.value);
                }
                return true;
            case controlFailNextTable:
                failNextArray = true;
                return true;
            case controlFailNextObject:
                failNextObject = true;
                return true;
            case controlSelectSleep:
                selectProcessRoutine(&ModuleBase::processSleep);
                return true;
            default:
                return false;
        }
    }

    void readState(ModuleState& state) {
        // Converted to ModuleBase before it becomes a void pointer, so the address is that of the
        // base part, as the record's object word should hold.
        state.object = static_cast<ModuleBase*>(this);
        state.sampleRate = getSampleRate();
        state.blockSize = getBlockSize();
        state.processFunction = processFunction;
        // Unlike the copy above, this follows later selections, and it is valid only while the
        // module exists.
        state.processFunctionAddress = &processFunction;
        state.pinTable = pinTable;
        state.processNothing = &ModuleBase::processNothing;
        state.processReport = &TestModule::processReport;
        state.processSleep = &ModuleBase::processSleep;
        state.dispatchEntry = &dispatchEntry;
        state.eventEntry = &eventEntry;
        state.variables = variables;
        state.liveObjects = liveObjects;
        state.liveArrays = liveArrays;
        state.allocations = allocations;
    }

    // The caller names how many entries the table has: the layer keeps no count it hands out.
    void readPins(int32_t count, PinSnapshot& snapshot) const {
        snapshot.tablePresent = pinTable != nullptr ? 1 : 0;
        // Set before the early return, so a missing table reads as zero entries.
        snapshot.entries = 0;
        if (pinTable == nullptr) {
            return;
        }
        // `count` must not exceed the table's real size; the other limit only protects the
        // snapshot, so a count of 40 stops after 32 entries.
        for (int32_t i = 0; i < count && i < kMaxSnapshotPins; ++i) {
            const Pin& pin = *pinAt(i);
            PinEntry& entry = snapshot.pins[i];
            entry.variable = pin.variable;
            entry.module = pin.module;
            entry.index = pin.index;
            entry.status = static_cast<int32_t>(pin.status);
            entry.dataType = static_cast<int32_t>(pin.dataType);
            // Copies the bytes instead of reading the storage through a pointer of another type.
            std::memcpy(&entry.storage, pin.storage, sizeof entry.storage);
            entry.variableIsStorage = pin.variable == pin.storage ? 1 : 0;
            entry.hasPin = hasPin(i) ? 1 : 0;
            snapshot.entries = i + 1;
        }
    }

    int32_t variables[kVariableCount] = {};
    ScriptedPin script[kMaxScriptedPins] = {};
    int32_t scriptedCount = 0;
};

}  // namespace

const DeliverableInfo kDeliverable = {test_module::kMagic, test_module::kName,
                                      test_module::kIdentifier, test_module::kAbout};

ModuleBase* createDeliverableModule(HostCallback callback, void* hostData) {
    // When the allocation fails the nothrow form yields null and the constructor does not run;
    // controlFailNextObject leads here.
    return new (std::nothrow) TestModule(callback, hostData);
}

// Sole allocator of the library (see above). Without exceptions a failed plain new aborts; the
// layer and makeModule only use the nothrow forms.
void* operator new(std::size_t size) {
    void* memory = allocateObject(size);
    if (memory == nullptr) {
        // Plain new may not return null, as its callers construct into the result without a check.
        std::abort();
    }
    return memory;
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return allocateObject(size);
}
void* operator new[](std::size_t size) {
    void* memory = allocateArray(size);
    if (memory == nullptr) {
        std::abort();
    }
    return memory;
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return allocateArray(size);
}
void operator delete(void* memory) noexcept {
    release(memory, liveObjects);
}
// The size is not needed by free. Each delete form must lower the same counter that its matching
// new raised.
void operator delete(void* memory, std::size_t) noexcept {
    release(memory, liveObjects);
}
void operator delete(void* memory, const std::nothrow_t&) noexcept {
    release(memory, liveObjects);
}
void operator delete[](void* memory) noexcept {
    release(memory, liveArrays);
}
void operator delete[](void* memory, std::size_t) noexcept {
    release(memory, liveArrays);
}
void operator delete[](void* memory, const std::nothrow_t&) noexcept {
    release(memory, liveArrays);
}
