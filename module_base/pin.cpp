/*
 * Gives a pin the place where its value lives and turns its sends into host requests carrying its
 * index. init has to run before a send or a delivery, because both go through the module pointer
 * it stores.
 */
#include "module_base/pin.h"

#include <cstring>

#include "module_base/event_handling.h"

Pin::~Pin() = default;

void Pin::init(ModuleBase* owner, int32_t pinIndex, PinDataType type, void* moduleVariable) {
    module = owner;
    index = pinIndex;
    dataType = type;
    variable = moduleVariable;
    status = PinStatus::Idle;
    std::memset(storage, 0, sizeof storage);
    // A variable supplied by the module wins: storage stays zero and no buffer address is
    // requested.
    if (variable != nullptr) {
        return;
    }
    switch (type) {
        case PinDataType::Int16:
        case PinDataType::Byte:
        case PinDataType::Word6:
        case PinDataType::Word8:
            variable = storage;
            return;
        case PinDataType::SampleBuffer: {
            const int32_t address =
                module->callHost(HostOpcode::getPinBufferAddress, index, 0, nullptr, 0.0f);
            std::memcpy(storage, &address, sizeof address);
            // For this type variable points at the stored address, not at the samples themselves.
            variable = storage;
            return;
        }
        default:
            return;
    }
}

void Pin::deliverStatus(PinStatus newStatus) {
    deliverPinStatus(*module, *this, newStatus);
}

void Pin::sendStatus(int32_t clock, PinStatus newStatus) const {
    // The clock travels as the pointer argument's value: clock 100 becomes pointer value 100,
    // which is not to be dereferenced.
    module->callHost(HostOpcode::setPinStatus, index, static_cast<int32_t>(newStatus),
                     reinterpret_cast<void*>(static_cast<intptr_t>(clock)), 0.0f);
}

void Pin::sendMidi(int32_t clock, int32_t message) const {
    module->callHost(HostOpcode::sendMidi, index, message,
                     reinterpret_cast<void*>(static_cast<intptr_t>(clock)), 0.0f);
}
