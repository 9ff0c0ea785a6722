#include "note_gate_module.h"

#include <algorithm>
#include <initializer_list>

namespace {

constexpr int32_t kMiddleC = 60;

// Controller numbers of the two channel-mode messages that silence a keyboard.
constexpr int32_t kAllSoundOff = 120;
constexpr int32_t kAllNotesOff = 123;

int32_t statusOf(int32_t message) {
    return message & 0xF0;
}
int32_t data1Of(int32_t message) {
    return (message >> 8) & 0x7F;
}
int32_t data2Of(int32_t message) {
    return (message >> 16) & 0x7F;
}

void fill(float* block, int32_t samples, float value) {
    if (block != nullptr && samples > 0) {
        std::fill_n(block, samples, value);
    }
}

}  // namespace

void NoteGateModule::open() {
    // All the work happens in events: every process call only asks the host for sleep.
    selectProcessRoutine(&ModuleBase::processSleep);
    ModuleBase::open();
    openBlockSize = getBlockSize();
    heldCount = 0;
    soundingKey = kMiddleC;
    writeOutputs();
}

bool NoteGateModule::getPinProperties(int32_t index, PinDescription* description) {
    static constexpr PinRow kPins[] = {
        {PinDirection::Input, PinDataType::Int16, "Channel", "0",
         "Omni=0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16", 0},
        {PinDirection::Input, PinDataType::Int16, "Transpose", "0", "range: -24,24", 0},
        {PinDirection::Input, PinDataType::Midi, "MIDI In", nullptr, nullptr, 0},
        {PinDirection::Output, PinDataType::SampleBuffer, "Gate", nullptr, nullptr, 0},
        {PinDirection::Output, PinDataType::SampleBuffer, "Pitch", nullptr, nullptr, 0},
    };
    switch (index) {
        case kChannelPin:
            return describePin(kPins[index], &channel, description);
        case kTransposePin:
            return describePin(kPins[index], &transpose, description);
        case kMidiInPin:
            return describePin(kPins[index], description);
        case kGatePin:
            return describePin(kPins[index], &gateBlock, description);
        case kPitchPin:
            return describePin(kPins[index], &pitchBlock, description);
        default:
            return false;
    }
}

void NoteGateModule::onMidiData(int32_t, int32_t message, int16_t) {
    if (!listensTo(message)) {
        return;
    }
    const int32_t status = statusOf(message);
    if (status == 0x90 && data2Of(message) > 0) {
        press(data1Of(message));
    } else if (status == 0x80 || status == 0x90) {
        release(data1Of(message));
    } else if (status == 0xB0 &&
               (data1Of(message) == kAllNotesOff || data1Of(message) == kAllSoundOff)) {
        releaseAll();
    }
}

void NoteGateModule::onPinStatusChanged(Pin* pin) {
    // A parameter change arrives as Changed; the host may deliver other statuses too.
    if (pin->status != PinStatus::Changed) {
        return;
    }
    // A new channel: notes held on the old one would never see their note-off.
    if (pin->index == kChannelPin) {
        releaseAll();
    } else if (pin->index == kTransposePin) {
        writeOutputs();
    }
}

bool NoteGateModule::listensTo(int32_t message) const {
    const int32_t status = statusOf(message);
    if (status != 0x80 && status != 0x90 && status != 0xB0) {
        return false;
    }
    const int32_t wanted = channel;
    return wanted == 0 || (message & 0x0F) + 1 == wanted;
}

void NoteGateModule::press(int32_t key) {
    uint8_t* const end = std::remove(heldKeys, heldKeys + heldCount, static_cast<uint8_t>(key));
    heldCount = static_cast<int32_t>(end - heldKeys);
    if (heldCount == kHeldNotes) {
        std::copy(heldKeys + 1, heldKeys + kHeldNotes, heldKeys);
        --heldCount;
    }
    heldKeys[heldCount++] = static_cast<uint8_t>(key);
    soundingKey = key;
    writeOutputs();
}

void NoteGateModule::release(int32_t key) {
    const bool sounding = heldCount > 0 && heldKeys[heldCount - 1] == key;
    uint8_t* const end = std::remove(heldKeys, heldKeys + heldCount, static_cast<uint8_t>(key));
    heldCount = static_cast<int32_t>(end - heldKeys);
    // Releasing a note held under the sounding one changes neither output.
    if (!sounding) {
        return;
    }
    if (heldCount > 0) {
        soundingKey = heldKeys[heldCount - 1];
    }
    writeOutputs();
}

void NoteGateModule::releaseAll() {
    heldCount = 0;
    writeOutputs();
}

void NoteGateModule::writeOutputs() {
    const float gate = heldCount > 0 ? 1.0f : 0.0f;
    const float pitch = static_cast<float>(soundingKey + transpose - kMiddleC) / 12.0f;
    announceOutputs(PinStatus::Updating);
    // The smaller of the size at open and the host's current size: a host that shrinks its blocks
    // says so first, and one that announces a larger size may keep its old blocks until later.
    const int32_t samples = std::min(openBlockSize, getBlockSize());
    fill(gateBlock, samples, gate);
    fill(pitchBlock, samples, pitch);
    announceOutputs(PinStatus::Changed);
}

void NoteGateModule::announceOutputs(PinStatus status) const {
    for (const int32_t pin : {kGatePin, kPitchPin}) {
        // Without a callback, or with fewer host pins than described, an output has no pin.
        if (hasPin(pin)) {
            pinAt(pin)->sendStatus(sampleClock(), status);
        }
    }
}
