// Pin: one entry of a module's pin table.
#ifndef MODULE_BASE_PIN_H
#define MODULE_BASE_PIN_H

#include "module_abi/pin_description.h"

class ModuleBase;

// Built by the base ModuleBase::open, owned by the module's pin table and destroyed with it.
// Module code reads the fields; only the layer writes them. A default-constructed entry (one past
// the described pins) holds no module, no variable and index -1.
class Pin {
  public:
    Pin() = default;
    Pin(const Pin&) = delete;
    Pin& operator=(const Pin&) = delete;
    virtual ~Pin();

    // [open] Fills the entry (the base open does, for each pin of the table). A null `variable`
    // gives the pin storage of its own as `dataType` asks; a SampleBuffer pin then asks the host
    // for its block's address (getPinBufferAddress).
    void init(ModuleBase* owner, int32_t pinIndex, PinDataType type, void* moduleVariable);

    // [event] From a pinStatusChange event: stores `newStatus`, tells the module, and returns a
    // handled Changed to Idle afterwards.
    void deliverStatus(PinStatus newStatus);

    // [open] [event] [process] Host request setPinStatus for this pin. Leaves `status` alone.
    void sendStatus(int32_t clock, PinStatus newStatus) const;

    // [event] [process] Host request sendMidi on this pin.
    void sendMidi(int32_t clock, int32_t message) const;

    // The pin's value: the module's member named by the description, &storage, or null.
    void* variable = nullptr;
    ModuleBase* module = nullptr;
    // The pin's position in the table: the number the host knows it by.
    int32_t index = -1;
    // The last status delivered.
    PinStatus status = PinStatus::Idle;
    PinDataType dataType = PinDataType::Midi;
    // The pin's own value, read as 16, 8 or 32 bits by dataType (a block address for
    // SampleBuffer).
    alignas(4) unsigned char storage[4] = {0, 0, 0, 0};
};

#endif
