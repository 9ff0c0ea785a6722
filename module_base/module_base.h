// ModuleBase: the base class of every module object, and the record inside it.
#ifndef MODULE_BASE_MODULE_BASE_H
#define MODULE_BASE_MODULE_BASE_H

#include "module_abi/host_callback.h"
#include "module_abi/module_event.h"
#include "module_abi/module_record.h"
#include "module_abi/pin_description.h"
#include "module_abi/process_function.h"
#include "module_base/pin.h"
#include "module_base/pin_row.h"

// A module class derives from ModuleBase and overrides only the operations it needs; the base
// versions do nothing, return false or store a value. Every operation runs on the thread on which
// the host called the entry that leads to it, to completion; nothing here locks. The tags say
// when each operation runs or may be called ([open], [event], [process], [between], [any]: see
// module_abi/abi_platform.h).
//
// The object is one allocation, made by makeModule and ended by the dispatcher's close command;
// its pin table is one array, made by open and released by the destructor. Nothing else is
// allocated: no event, MIDI message or process call allocates.
class ModuleBase {
  public:
    ModuleBase(HostCallback callback, void* hostData);
    ModuleBase(const ModuleBase&) = delete;
    ModuleBase& operator=(const ModuleBase&) = delete;

    // The virtual operations, in the order of the virtual table. Each is called from inside one
    // entry (dispatchEntry, eventEntry) on the host's calling thread and returns before it does.
    // Records handed in (PinDescription, ModuleEvent) stay the host's: use them during the call
    // only.

    // [between] Releases the pin table. Run by the close command, after close().
    virtual ~ModuleBase();
    // [event] Called by a Pin, from a pinStatusChange event, with `pin->status` holding the status
    // just delivered (a delivered Changed returns to Idle after this returns).
    virtual void onPinStatusChanged(Pin* pin);
    // [event] Called by eventEntry: hands a status change to the pin it names (ignored outside the
    // table), a MIDI message to onMidiData, a callRoutine event's routine (0 ignored) to run.
    virtual void handleEvent(const ModuleEvent* event);
    // Called by dispatchEntry with the command's arguments, when the opcode's tag allows; the
    // result goes back to the host.
    virtual int32_t dispatch(DispatchOpcode opcode, int32_t index, int32_t value, void* pointer,
                             float floatValue);
    // [open] Command open. The base asks the host for the pin count and builds the pin table
    // from the descriptions (a repeated open releases the old table first); a module that
    // overrides it calls the base exactly once, and selects its process routine before or after
    // that call (the host sees processFunctionChanged before or after getTotalPinCount; both are
    // correct, see docs/writing-a-module.md).
    virtual void open();
    // [between] Command close, just before the object deletes itself.
    virtual void close();
    // Called by nothing; kept for the virtual table's shape.
    virtual void reservedA(int32_t a, int32_t b);
    // [between] Command setSampleRate: stores the rate; nothing is recomputed or announced.
    virtual void setSampleRate(float rate);
    // [between] Command setBlockSize: stores the size; nothing is recomputed or announced.
    virtual void setBlockSize(int32_t size);
    // [any] The rate as last set (44100 until then). For module code.
    virtual float getSampleRate();
    // [any] The block size as last set (1024 until then). For module code.
    virtual int32_t getBlockSize();
    // [any] Describes description `index` into `description`, writing only the fields that apply
    // (describePin writes a PinRow so), and returns true; returns false and writes nothing for an
    // index it does not describe (negative ones included). Asked by the host (command
    // getPinProperties, into the host's record) and by the base open (into a zeroed record of its
    // own). Answer for 0 to k-1 without gaps.
    virtual bool getPinProperties(int32_t index, PinDescription* description);
    // Called by nothing; kept for the virtual table's shape.
    virtual bool reservedB(int32_t a);
    virtual bool reservedC(int32_t a);
    // [between] Command command8; then onCommand8Count(index) when index > 0.
    virtual void onCommand8();
    virtual void onCommand8Count(int32_t count);
    // [event] From a midiData event: its time stamp, its message word unchanged, and the low 16
    // bits of its value2 as a signed input number. The layer tests none of them.
    virtual void onMidiData(int32_t clock, int32_t message, int16_t input);
    // [between] Command command12, with its arguments in this order (value before index).
    virtual void onCommand12(int32_t value, int32_t index, void* pointer);

    // [any] The host request `opcode` with the record's address first; 0 without a callback.
    // Each opcode's own tag says where it may be made (module_abi/host_callback.h).
    int32_t callHost(HostOpcode opcode, int32_t index, int32_t value, void* pointer,
                     float floatValue) const;
    // [any] The host's current sample clock (getSampleClock), or 0 without a callback.
    int32_t sampleClock() const;
    // [any] Makes `function` the process routine: stores it, mirrors its routine into the record
    // and tells the host (processFunctionChanged). An equal value changes nothing and sends
    // nothing.
    void selectProcessFunction(ProcessFunction function);
    // [any] selectProcessFunction with `routine` in its plain stored form (no adjustment, no
    // virtual base), the form every routine of a module class without virtual bases has.
    void selectProcessRoutine(ModuleRoutine routine) { selectProcessFunction({routine, 0, 0, 0}); }
    // [event] [process] Asks the host to put the module to sleep until its next event (request
    // sleep); the answer is not used.
    void requestSleep() const { callHost(HostOpcode::sleep, 0, 0, nullptr, 0.0f); }

    // [open] [event] [process] The pin at `index` of the table, unchecked, once the base open has
    // built it: only for pins the module described, or whose number came from the host and was
    // checked with hasPin.
    Pin* pinAt(int32_t index) const { return &pinTable[index]; }
    // [any] True when the table has an initialised pin at `index`.
    bool hasPin(int32_t index) const;

    // [any] The address makeModule hands out.
    ModuleRecord* hostRecord() { return &record; }

    // [process] Does nothing; the process routine until a module's open selects its own.
    static void MODULE_CDECL processNothing(void* object);
    // [process] Only asks the host for sleep: the process routine of a module that does all its
    // work at open and in events. Select it with selectProcessRoutine(&ModuleBase::processSleep).
    static void MODULE_CDECL processSleep(void* object) {
        static_cast<ModuleBase*>(object)->requestSleep();
    }

  protected:
    // For a module class that hands the host its own event entry (eventEntryFor, in
    // module_base/event_handling.h) instead of the layer's eventEntry.
    ModuleBase(HostCallback callback, void* hostData, EventEntry entry);

    const HostCallback hostCallback;
    ModuleRecord record;
    float sampleRate;
    int32_t blockSize;
    Pin* pinTable;
    ProcessFunction processFunction;

  private:
    void releasePinTable();

    // The table's length as built by the last open, so that an event naming a pin outside it is
    // ignored instead of reaching past the array.
    int32_t pinCount;
};

#endif
