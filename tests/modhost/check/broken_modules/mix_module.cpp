/*
 * Sums a variable number of sample inputs into one output. open() installs processMix, which calls
 * mix() once the output pin exists; mix() clears the block, then passes each connected input to
 * the virtual add(), where a derived class can treat single rows differently.
 */
#include "tests/modhost/check/broken_modules/mix_module.h"

void MixModule::open() {
    selectProcessRoutine(&MixModule::processMix);
    ModuleBase::open();
    openBlockSize = getBlockSize();
}

bool MixModule::getPinProperties(int32_t index, PinDescription* description) {
    switch (index) {
        case 0:
            description->variable = &level;
            description->direction = PinDirection::Input;
            description->dataType = PinDataType::Int16;
            description->name = "Level";
            description->defaultText = "5";
            description->listText = "range: 0,10";
            return true;
        case kOutPin:
            description->variable = &out;
            description->direction = PinDirection::Output;
            description->dataType = PinDataType::SampleBuffer;
            description->name = "Out";
            return true;
        // Sets no variable, so mix() finds the block's address through the pin itself.
        case kFirstInPin:
            description->direction = PinDirection::Input;
            description->dataType = PinDataType::SampleBuffer;
            description->name = "In";
            description->flags = PinFlagAutoDuplicate | 0x40;
            return true;
        default:
            return false;
    }
}

void MODULE_CDECL MixModule::processMix(void* object) {
    auto* self = static_cast<MixModule*>(object);
    if (self->hasPin(kOutPin)) {
        self->mix();
    }
}

void MixModule::add(int32_t row, const float* input, float* output, int32_t samples, float scale) {
    (void)row;
    for (int32_t i = 0; i < samples; ++i) {
        output[i] += input[i] * scale;
    }
}

void MixModule::mix() {
    const int32_t samples = openBlockSize < getBlockSize() ? openBlockSize : getBlockSize();
    // Level 5 gives 0.5, so inputs of 0.4 and 0.2 sum to 0.3.
    const float scale = static_cast<float>(level) / 10.0f;
    pinAt(kOutPin)->sendStatus(sampleClock(), PinStatus::Updating);
    // add() accumulates, so without this clearing the previous contents of the block would stay in
    // the sum.
    for (int32_t i = 0; out != nullptr && i < samples; ++i) {
        out[i] = 0.0f;
    }
    for (int32_t pin = kFirstInPin; hasPin(pin) && out != nullptr; ++pin) {
        const float* in;
        // The pin's variable points at a block address; copying it anew in each call picks up a
        // block the host has replaced.
        __builtin_memcpy(&in, pinAt(pin)->variable, sizeof in);
        if (in != nullptr) {
            // Rows count pins, not connections: pin 4 is row 2 even when pin 3 has a null address.
            add(pin - kFirstInPin, in, out, samples, scale);
        }
    }
    pinAt(kOutPin)->sendStatus(sampleClock(), PinStatus::Changed);
}
