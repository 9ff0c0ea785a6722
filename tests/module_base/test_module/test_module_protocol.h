// The test module's side channel: what it reports to its host and how a test steers it.
//
// The test module is a module like any other (its own magic, texts and module class, built with
// add_module_plugin and loaded by the host library), made to be watched through the interface
// itself:
//   - every virtual operation it sees is reported as a host request with an opcode of its own
//     (Report, 1000 and up), so the host's request log shows what the layer called and with what;
//   - the dispatcher command command12 with one of the Control values steers it, with a pointer
//     to a record that the host owns and the module reads or fills during that call only.
// Shared by the test module and the tests; records are of 32-bit words, like every other one.
#ifndef TESTS_MODULE_BASE_TEST_MODULE_TEST_MODULE_PROTOCOL_H
#define TESTS_MODULE_BASE_TEST_MODULE_TEST_MODULE_PROTOCOL_H

#include "module_abi/host_callback.h"
#include "module_abi/module_record.h"
#include "module_abi/pin_description.h"
#include "module_abi/process_function.h"

namespace test_module {

constexpr uint32_t kMagic = 0x7E57AB1Eu;
constexpr char kName[] = "Layer Probe";
constexpr char kIdentifier[] = "layer-probe";
constexpr char kAbout[] = "Layer Probe\nReports what the module layer calls.\n";

// Host requests the test module makes; the module host library answers 0 to each. Arguments not
// named are 0, the float is always 0.
enum Report : int32_t {
    reportCommand8 = 1000,       // onCommand8()
    reportCommand8Count = 1001,  // onCommand8Count: index = its count
    reportCommand12 = 1002,      // onCommand12 outside the Control values: value, index, pointer
    reportClose = 1003,          // close()
    reportDestroyed = 1004,      // the module class's destructor, before the base one runs
    // onPinStatusChanged: index = the pin's index, value = its status during the call,
    // pointer = the pin.
    reportPinStatus = 1005,
    reportMidi = 1006,  // onMidiData: index = input, value = message, pointer = clock
    // getPinProperties: index = the index asked, value = 1 when the record handed in was all zero.
    reportDescribe = 1007,
    reportProcess = 1008,  // the test module's process routine: pointer = the object it ran on
};

// command12 values that steer the module; they are not reported. Each names what `index` and
// `pointer` carry.
enum Control : int32_t {
    // pointer: ScriptedPin[index], copied (at most kMaxScriptedPins); getPinProperties answers
    // true for exactly these indexes from now on. Index 0 means no description at all.
    controlScriptPins = 0x7E570001,
    // pointer: ModuleState, filled.
    controlReadState = 0x7E570002,
    // pointer: PinSnapshot, filled with the first `index` table entries (at most kMaxSnapshotPins).
    controlReadPins = 0x7E570003,
    // pointer: a ProcessFunction, passed to selectProcessFunction.
    controlSelect = 0x7E570004,
    // pointer: int32_t, set to sampleClock().
    controlSampleClock = 0x7E570005,
    // pointer: PinSend; Pin::sendStatus(clock, value) on pin `index` when the table has it.
    controlSendStatus = 0x7E570006,
    // pointer: PinSend; Pin::sendMidi(clock, value) on pin `index` when the table has it.
    controlSendMidi = 0x7E570007,
    // No arguments: the library's next array allocation (the next pin table) fails.
    controlFailNextTable = 0x7E570008,
    // No arguments: the library's next object allocation (the next makeModule) fails.
    controlFailNextObject = 0x7E570009,
    // No arguments: selectProcessRoutine(&ModuleBase::processSleep), the layer's own routine.
    controlSelectSleep = 0x7E57000A,
};

// The module member words that a scripted description may name as its variable.
constexpr int32_t kVariableCount = 8;
constexpr int32_t kNoVariable = -1;
constexpr int32_t kMaxScriptedPins = 16;
constexpr int32_t kMaxSnapshotPins = 32;

// One description the module hands out. getPinProperties writes `variable`, `direction`,
// `dataType`, `name` (a text of the module), `defaultText` and `flags`; `listText` and
// `reserved` keep what the record held.
struct ScriptedPin {
    PinDataType dataType;
    uint32_t flags;
    // kNoVariable, or which of the module's kVariableCount member words is the pin's variable.
    int32_t variable;
    PinDirection direction;
    // Handed out as it stands; must outlive the instance (a literal of the test).
    const char* defaultText;
};

// What controlReadState reports, read through the module's own operations and members.
struct ModuleState {
    void* object;                     // the ModuleBase, as the record's object word should hold it
    float sampleRate;                 // getSampleRate()
    int32_t blockSize;                // getBlockSize()
    ProcessFunction processFunction;  // the current value
    const ProcessFunction* processFunctionAddress;  // the member's address
    const void* pinTable;
    ModuleRoutine processNothing;  // the layer's empty routine
    ModuleRoutine processReport;   // the routine the module's open selects (reportProcess)
    ModuleRoutine processSleep;    // the layer's routine that only asks for sleep
    DispatchEntry dispatchEntry;
    EventEntry eventEntry;
    int32_t* variables;  // the kVariableCount member words
    // Library-wide allocator counts: objects and arrays (pin tables) not yet freed, and every
    // allocation made so far.
    int32_t liveObjects;
    int32_t liveArrays;
    int32_t allocations;
};

// One pin-table entry, field by field.
struct PinEntry {
    void* variable;
    const void* module;  // the owning ModuleBase, or null for an entry no description filled
    int32_t index;
    int32_t status;
    int32_t dataType;
    uint32_t storage;           // the 4 bytes of own storage as one word
    int32_t variableIsStorage;  // 1 when variable points at the entry's own storage
    int32_t hasPin;             // ModuleBase::hasPin(index of the entry)
};

struct PinSnapshot {
    int32_t tablePresent;  // pinTable is not null
    int32_t entries;       // entries filled in below
    PinEntry pins[kMaxSnapshotPins];
};

struct PinSend {
    int32_t clock;
    int32_t value;  // a PinStatus for controlSendStatus, a message word for controlSendMidi
};

}  // namespace test_module

#endif
