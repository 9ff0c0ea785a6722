/*
 * Turns each note-on into one constant value across the output block, and does so on events, with
 * processSleep selected as the process routine. An open, a pin status change or a note-on hands a
 * value to write, which sends an Updating status, fills the block and sends a Changed status. The
 * steps levelFor, samplesToFill and fill are virtual, so a derived module can replace one and keep
 * the rest of the path.
 */
#include "tests/modhost/check/broken_modules/level_module.h"

void LevelModule::open() {
    selectProcessRoutine(&ModuleBase::processSleep);
    ModuleBase::open();
    // Needed before the write below: with openBlockSize still at its initial 0, samplesToFill
    // would return 0 for any positive block size and the block would not be cleared.
    openBlockSize = getBlockSize();
    write(0.0f);
}

void LevelModule::onPinStatusChanged(Pin*) {
    write(0.0f);
}

bool LevelModule::getPinProperties(int32_t index, PinDescription* description) {
    switch (index) {
        case 0:
            description->variable = &level;
            description->direction = PinDirection::Input;
            description->dataType = PinDataType::Int16;
            description->name = "Level";
            description->defaultText = "5";
            description->listText = "range: 0,10";
            return true;
        case 1:
            description->direction = PinDirection::Input;
            description->dataType = PinDataType::Midi;
            description->name = "MIDI In";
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

void LevelModule::onMidiData(int32_t, int32_t message, int16_t) {
    if ((message & 0xF0) == 0x90) {
        write(levelFor((message >> 16) & 0x7F));
    }
}

float LevelModule::levelFor(int32_t velocity) const {
    // Velocity 127 at level 10 gives 1270 / 1270 = 1.0, the top of the described range; at level 5
    // it gives 0.5.
    return static_cast<float>(velocity * level) / 1270.0f;
}

void LevelModule::fill(float* block, int32_t samples, float value) {
    for (int32_t i = 0; i < samples; ++i) {
        block[i] = value;
    }
}

int32_t LevelModule::samplesToFill() {
    return openBlockSize < getBlockSize() ? openBlockSize : getBlockSize();
}

void LevelModule::write(float value) {
    if (!hasPin(kOutPin)) {
        return;
    }
    pinAt(kOutPin)->sendStatus(sampleClock(), PinStatus::Updating);
    if (out != nullptr) {
        fill(out, samplesToFill(), value);
    }
    pinAt(kOutPin)->sendStatus(sampleClock(), PinStatus::Changed);
}
