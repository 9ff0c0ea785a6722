// The decoder's floor: for an accepted message, the decoding and filters, the twenty requests
// and the five fills; for a status change, the same with 0. The callback, the record and the
// block addresses are read once per event and kept in registers; no pin table, no bounds test.
#include <algorithm>

#include "bench/floors/floor_library.h"

namespace floors {

namespace {

struct DecoderFloor : FloorObject {
    int16_t stripOut = 0;
    int16_t channel = 0;
    float* blocks[5] = {};  // Volts Combined, Status, Channel, Data 1, Data 2
};

float scaled(uint32_t n) {
    return static_cast<float>(static_cast<double>(n) * static_cast<double>(0.1f));
}

void announce(HostCallback callback, ModuleRecord* record, PinStatus status) {
    for (int32_t pin = 3; pin <= 7; ++pin) {
        const int32_t clock = callback(record, HostOpcode::getSampleClock, 0, 0, nullptr, 0.0f);
        callback(record, HostOpcode::setPinStatus, pin, static_cast<int32_t>(status),
                 reinterpret_cast<void*>(static_cast<intptr_t>(clock)), 0.0f);
    }
}

// The five blocks in the order of the output pins 3 to 7, filled from the last to the first as
// the decoder fills them.
void write(DecoderFloor* floor, float combined, float status, float channelNumber, float data1,
           float data2) {
    const HostCallback callback = floor->callback;
    ModuleRecord* const record = &floor->record;
    float* const combinedBlock = floor->blocks[0];
    float* const statusBlock = floor->blocks[1];
    float* const channelBlock = floor->blocks[2];
    float* const data1Block = floor->blocks[3];
    float* const data2Block = floor->blocks[4];
    announce(callback, record, PinStatus::Updating);
    const int32_t samples = floor->blockSize;
    if (samples > 0) {
        std::fill_n(data2Block, samples, data2);
        std::fill_n(data1Block, samples, data1);
        std::fill_n(channelBlock, samples, channelNumber);
        std::fill_n(statusBlock, samples, status);
        std::fill_n(combinedBlock, samples, combined);
    }
    announce(callback, record, PinStatus::Changed);
}

void decode(DecoderFloor* floor, int32_t message) {
    const uint32_t word = static_cast<uint32_t>(message);
    const uint32_t status = word & 0xF0u;
    const uint32_t nibble = word & 0x0Fu;
    const bool system = status == 0xF0u;
    const bool timing =
        system && (nibble == 0x1 || nibble == 0x8 || nibble == 0x9 || nibble == 0xE);
    const uint32_t channelNumber = system ? nibble : nibble + 1;
    if ((floor->stripOut == 1 && timing) || (floor->stripOut == 2 && system)) {
        return;
    }
    if (!system && floor->channel != 0 && static_cast<uint32_t>(floor->channel) != channelNumber) {
        return;
    }
    write(floor, scaled(word), scaled(status), scaled(channelNumber), scaled((word >> 8) & 0xFFu),
          scaled((word >> 16) & 0xFFu));
}

}  // namespace

FloorObject* createFloor() {
    return new DecoderFloor;
}

void destroyFloor(FloorObject* floor) {
    delete static_cast<DecoderFloor*>(floor);
}

bool describeFloorPin(FloorObject* object, int32_t index, PinDescription* description) {
    auto* floor = static_cast<DecoderFloor*>(object);
    if (index < 0 || index > 7) {
        return false;
    }
    *description = PinDescription{};
    if (index < 2) {
        description->variable = index == 0 ? &floor->stripOut : &floor->channel;
        description->dataType = PinDataType::Int16;
        description->defaultText = index == 0 ? "1" : "0";
    } else if (index == 2) {
        description->dataType = PinDataType::Midi;
    } else {
        description->variable = &floor->blocks[index - 3];
        description->direction = PinDirection::Output;
        description->dataType = PinDataType::SampleBuffer;
    }
    description->name = "floor";
    return true;
}

extern "C" void MODULE_CDECL floorEventEntry(void* object, const ModuleEvent* event) {
    auto* floor = static_cast<DecoderFloor*>(object);
    switch (event->type) {
        case EventType::midiData:
            decode(floor, event->value1);
            return;
        case EventType::pinStatusChange:
            write(floor, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
            return;
        default:
            return;
    }
}

}  // namespace floors
