// ModuleBase: the base class of every module object, and the record inside it.
#ifndef MODULE_BASE_MODULE_BASE_H
#define MODULE_BASE_MODULE_BASE_H

#include "module_base/abi/host_callback.h"
#include "module_base/abi/module_event.h"
#include "module_base/abi/module_record.h"
#include "module_base/abi/pin_description.h"
#include "module_base/abi/process_function.h"
#include "module_base/pin.h"

// A module class derives from ModuleBase and overrides only the operations it needs; the base
// versions do nothing, return false or store a value. Every operation runs on the thread on which
// the host called the entry that leads to it, to completion; nothing here locks.
//
// The object is one allocation, made by makeModule and ended by the dispatcher's close command;
// its pin table is one array, made by open and released by the destructor. Nothing else is
// allocated: no event, MIDI message or process call allocates.
class ModuleBase {
  public:
    ModuleBase(HostCallback callback, void* hostData);
    ModuleBase(const ModuleBase&) = delete;
    ModuleBase& operator=(const ModuleBase&) = delete;

    // The virtual operations, in the order of the virtual table.

    // Releases the pin table.
    virtual ~ModuleBase();
    // Called by a Pin when a status event for it arrives; `pin->status` holds the new status.
    virtual void onPinStatusChanged(Pin* pin);
    // Called by eventEntry; routes the event to a pin, onMidiData or the named routine.
    virtual void handleEvent(const ModuleEvent* event);
    // Called by dispatchEntry; runs one dispatcher command.
    virtual int32_t dispatch(DispatchOpcode opcode, int32_t index, int32_t value, void* pointer,
                             float floatValue);
    // Command open. The base builds the pin table; a module's own open calls it exactly once.
    virtual void open();
    // Command close, just before the object is destroyed.
    virtual void close();
    virtual void reservedA(int32_t a, int32_t b);
    // Command setSampleRate: stores the rate.
    virtual void setSampleRate(float rate);
    // Command setBlockSize: stores the size.
    virtual void setBlockSize(int32_t size);
    virtual float getSampleRate();
    virtual int32_t getBlockSize();
    // Describes pin description `index` into `description` (fields that apply only) and returns
    // true, or returns false and writes nothing. Asked by the host and by the base open.
    virtual bool getPinProperties(int32_t index, PinDescription* description);
    virtual bool reservedB(int32_t a);
    virtual bool reservedC(int32_t a);
    // Command command8; then onCommand8Count(index) when index > 0.
    virtual void onCommand8();
    virtual void onCommand8Count(int32_t count);
    // A MIDI message: the event's time stamp, its message word, and its input number.
    virtual void onMidiData(int32_t clock, int32_t message, int16_t input);
    // Command command12, with its arguments in this order.
    virtual void onCommand12(int32_t value, int32_t index, void* pointer);

    // The host request `opcode` with the record's address first; 0 without a callback.
    int32_t callHost(HostOpcode opcode, int32_t index, int32_t value, void* pointer,
                     float floatValue) const;
    // The host's current sample clock (getSampleClock), or 0 without a callback.
    int32_t sampleClock() const;
    // Makes `function` the process routine: stores it, mirrors its routine into the record and
    // tells the host (processFunctionChanged). An equal value changes nothing and sends nothing.
    void selectProcessFunction(ProcessFunction function);

    // The pin at `index` of the table, unchecked: only for pins the module described, or whose
    // number came from the host and was checked with hasPin.
    Pin* pinAt(int32_t index) const { return &pinTable[index]; }
    // True when the table has an initialised pin at `index`.
    bool hasPin(int32_t index) const;

    // The address makeModule hands out.
    ModuleRecord* hostRecord() { return &record; }

    // Does nothing; the process routine until a module's open selects its own.
    static void MODULE_CDECL processNothing(void* object);

  protected:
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
