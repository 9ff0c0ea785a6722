/*
 * Scales one sample input into one output, a block at a time. open() installs the static
 * processGain, which gets the module back from its object argument and hands render() the blocks
 * and a sample count. The choice of input block, the count and the rendering are virtual, so a
 * derived class can replace one of them and keep the pin checks and status order.
 */
#include "tests/modhost/check/broken_modules/gain_module.h"

void GainModule::open() {
    selectProcessRoutine(&GainModule::processGain);
    ModuleBase::open();
    openBlockSize = getBlockSize();
}

bool GainModule::getPinProperties(int32_t index, PinDescription* description) {
    switch (index) {
        case 0:
            description->variable = &gain;
            description->direction = PinDirection::Input;
            description->dataType = PinDataType::Int16;
            description->name = "Gain";
            description->defaultText = "50";
            description->listText = "range: 0,200";
            return true;
        case kInPin:
            description->variable = &in;
            description->direction = PinDirection::Input;
            description->dataType = PinDataType::SampleBuffer;
            description->name = "In";
            return true;
        case kOutPin:
            description->variable = &out;
            description->direction = PinDirection::Output;
            description->dataType = PinDataType::SampleBuffer;
            description->name = "Out";
            return true;
        default:
            return false;
    }
}

int32_t GainModule::samplesToProcess() {
    // Opened at 256, this gives 256 after the host announces 512, and 128 after it announces 128.
    return openBlockSize < getBlockSize() ? openBlockSize : getBlockSize();
}

void GainModule::render(const float* input, float* output, int32_t samples) {
    const float level = factor();
    for (int32_t i = 0; i < samples; ++i) {
        output[i] = input != nullptr ? input[i] * level : 0.0f;
    }
}

void MODULE_CDECL GainModule::processGain(void* object) {
    auto* self = static_cast<GainModule*>(object);
    if (!self->hasPin(kOutPin)) {
        return;
    }
    Pin* pin = self->pinAt(kOutPin);
    pin->sendStatus(self->sampleClock(), PinStatus::Updating);
    // A null output block skips only the rendering; both statuses still go out, so Updating is
    // followed by Changed.
    if (self->out != nullptr) {
        self->render(self->hasPin(kInPin) ? self->inputBlock() : nullptr, self->out,
                     self->samplesToProcess());
    }
    pin->sendStatus(self->sampleClock(), PinStatus::Changed);
}
