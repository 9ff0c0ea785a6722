#include "decoder/midi_decoder_module.h"

#include <algorithm>

#include "module_base/event_handling.h"

namespace {

constexpr int32_t kFirstOutputPin = DecoderPinCombined;
constexpr int32_t kLastOutputPin = DecoderPinData2;

const char kChannelName[] = "Channel";  // the input and the output share this text

// Skipped and kept: the host shows the list parameters its own way, and they keep their pins.
constexpr uint32_t kParameterFlags = PinFlagHostMonophonic | PinFlagKeep | PinFlagSkip;
constexpr uint32_t kConnectionFlags = PinFlagHostMonophonic;

// By DecoderPin.
const PinRow kPins[] = {
    {PinDirection::Input, PinDataType::Int16, "Strip Out ", "1", "None=0,Timing,System",
     kParameterFlags},
    {PinDirection::Input, PinDataType::Int16, kChannelName, "0",
     "All=0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16", kParameterFlags},
    {PinDirection::Input, PinDataType::Midi, "MIDI", nullptr, nullptr, kConnectionFlags},
    {PinDirection::Output, PinDataType::SampleBuffer, "Volts Combined", nullptr, nullptr,
     kConnectionFlags},
    {PinDirection::Output, PinDataType::SampleBuffer, "Status", nullptr, nullptr, kConnectionFlags},
    {PinDirection::Output, PinDataType::SampleBuffer, kChannelName, nullptr, nullptr,
     kConnectionFlags},
    {PinDirection::Output, PinDataType::SampleBuffer, "Data 1", nullptr, nullptr, kConnectionFlags},
    {PinDirection::Output, PinDataType::SampleBuffer, "Data 2", nullptr, nullptr, kConnectionFlags},
};

// n * 0.1f taken in double precision from the exact integer, rounded once to single precision.
// SSE2 arithmetic keeps the double product a true double.
float scaled(uint32_t n) {
    return static_cast<float>(static_cast<double>(n) * static_cast<double>(0.1f));
}

// The status bytes F1, F8, F9 and FE, by their low nibble.
bool isTimingNibble(int32_t nibble) {
    return nibble == 0x1 || nibble == 0x8 || nibble == 0x9 || nibble == 0xE;
}

void fill(float* block, int32_t samples, float value) {
    if (block != nullptr) {
        std::fill_n(block, samples, value);
    }
}

}  // namespace

MidiDecoderModule::MidiDecoderModule(HostCallback callback, void* hostData)
    : ModuleBase(callback, hostData, &eventEntryFor<MidiDecoderModule>) {}

void MODULE_CDECL MidiDecoderModule::processSleep(void* object) {
    static_cast<MidiDecoderModule*>(object)->requestSleep();
}

void MidiDecoderModule::open() {
    selectProcessFunction({&MidiDecoderModule::processSleep, 0, 0, 0});
    ModuleBase::open();
    outputPinsEnd = kFirstOutputPin;
    while (outputPinsEnd <= kLastOutputPin && hasPin(outputPinsEnd)) {
        ++outputPinsEnd;
    }
    blockSamples = getBlockSize();
    setOutputs(0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    isSystem = false;
    isTiming = false;
}

void MidiDecoderModule::onPinStatusChanged(Pin*) {
    setOutputs(0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
}

bool MidiDecoderModule::getPinProperties(int32_t index, PinDescription* description) {
    switch (index) {
        case DecoderPinStripOut:
            return describePin(kPins[index], &stripOut, description);
        case DecoderPinChannel:
            return describePin(kPins[index], &channel, description);
        case DecoderPinMidi:
            return describePin(kPins[index], description);
        case DecoderPinCombined:
            return describePin(kPins[index], &combinedBuffer, description);
        case DecoderPinStatus:
            return describePin(kPins[index], &statusBuffer, description);
        case DecoderPinChannelOut:
            return describePin(kPins[index], &channelBuffer, description);
        case DecoderPinData1:
            return describePin(kPins[index], &data1Buffer, description);
        case DecoderPinData2:
            return describePin(kPins[index], &data2Buffer, description);
        default:
            return false;
    }
}

void MidiDecoderModule::onMidiData(int32_t, int32_t message, int16_t) {
    isSystem = false;
    isTiming = false;
    const int32_t status = message & 0xF0;
    const int32_t nibble = message & 0x0F;
    int32_t channelNumber = nibble + 1;
    if (status == 0xF0) {
        isSystem = true;
        isTiming = isTimingNibble(nibble);
        channelNumber = nibble;
    }
    if ((stripOut == 1 && isTiming) || (stripOut == 2 && isSystem)) {
        return;
    }
    if (!isSystem && channel != 0 && channel != channelNumber) {
        return;
    }
    const uint32_t word = static_cast<uint32_t>(message);
    setOutputs(scaled(word), scaled(static_cast<uint32_t>(status)),
               scaled(static_cast<uint32_t>(channelNumber)), scaled((word >> 8) & 0xFFu),
               scaled((word >> 16) & 0xFFu));
}

void MidiDecoderModule::setOutputs(float combined, float status, float channelNumber, float data1,
                                   float data2) {
    combinedValue = combined;
    statusValue = status;
    channelValue = channelNumber;
    data1Value = data1;
    data2Value = data2;
    writeOutputs();
}

void MidiDecoderModule::writeOutputs() {
    float* const combined = combinedBuffer;
    float* const statusBlock = statusBuffer;
    float* const channelBlock = channelBuffer;
    float* const data1 = data1Buffer;
    float* const data2 = data2Buffer;
    announceOutputs(PinStatus::Updating);
    // A host that shrinks its blocks after open hands out smaller ones at once; one that grows
    // them may keep the blocks it gave before open until it replaces them. Only the smaller of
    // the two sizes fits both.
    const int32_t samples = std::min(blockSamples, getBlockSize());
    if (samples > 0) {
        fill(data2, samples, data2Value);
        fill(data1, samples, data1Value);
        fill(channelBlock, samples, channelValue);
        fill(statusBlock, samples, statusValue);
        fill(combined, samples, combinedValue);
    }
    announceOutputs(PinStatus::Changed);
}

void MidiDecoderModule::announceOutputs(PinStatus status) const {
    // The ten requests of a pass are each callHost on the pin's own number (what each output
    // pin's sampleClock and sendStatus come to), made with the callback and the record read once.
    // Pins exist only when the host gave a callback and a pin count: with no callback, or with
    // fewer than eight host pins, the missing outputs are not in the run.
    const HostCallback callback = hostCallback;
    ModuleRecord* const self = const_cast<ModuleRecord*>(&record);
    for (int32_t pin = kFirstOutputPin; pin < outputPinsEnd; ++pin) {
        const int32_t clock = callback(self, HostOpcode::getSampleClock, 0, 0, nullptr, 0.0f);
        callback(self, HostOpcode::setPinStatus, pin, static_cast<int32_t>(status),
                 reinterpret_cast<void*>(static_cast<intptr_t>(clock)), 0.0f);
    }
}
