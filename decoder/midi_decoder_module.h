// MidiDecoderModule: turns each accepted MIDI message into five constant control signals.
#ifndef DECODER_MIDI_DECODER_MODULE_H
#define DECODER_MIDI_DECODER_MODULE_H

#include "module_base/module_base.h"

// The decoder's pins, numbered as its descriptions and its pin table number them.
enum DecoderPin : int32_t {
    DecoderPinStripOut = 0,    // list parameter "Strip Out "
    DecoderPinChannel = 1,     // list parameter "Channel"
    DecoderPinMidi = 2,        // MIDI input "MIDI"
    DecoderPinCombined = 3,    // sample output "Volts Combined"
    DecoderPinStatus = 4,      // sample output "Status"
    DecoderPinChannelOut = 5,  // sample output "Channel"
    DecoderPinData1 = 6,       // sample output "Data 1"
    DecoderPinData2 = 7,       // sample output "Data 2"
};

// Pins: 0 "Strip Out " and 1 "Channel" (list parameters), 2 "MIDI" (input), 3 to 7 the sample
// outputs "Volts Combined", "Status", "Channel", "Data 1", "Data 2". Every output holds the
// single-precision value nearest to an integer times 0.1f, written into the whole block.
class MidiDecoderModule final : public ModuleBase {
  public:
    MidiDecoderModule(HostCallback callback, void* hostData);

    void onPinStatusChanged(Pin* pin) override;
    void open() override;
    bool getPinProperties(int32_t index, PinDescription* description) override;
    void onMidiData(int32_t clock, int32_t message, int16_t input) override;

  private:
    static void MODULE_CDECL processSleep(void* object);
    void setOutputs(float combined, float status, float channelNumber, float data1, float data2);
    void writeOutputs();
    void announceOutputs(PinStatus status) const;

    // The block size taken at open. Each fill writes the smaller of this and the host's current
    // size, so that neither a shrink nor a growth announced after open makes it overrun.
    int32_t blockSamples = 0;
    // Owned by the host, which stores through the addresses that getPinProperties hands out; the
    // module only reads them. Zero until the host's first store: no strip, all channels, no block.
    int16_t stripOut = 0;
    int16_t channel = 0;
    float combinedValue = 0.0f;
    float statusValue = 0.0f;
    float channelValue = 0.0f;
    float data1Value = 0.0f;
    float data2Value = 0.0f;
    float* combinedBuffer = nullptr;
    float* statusBuffer = nullptr;
    float* channelBuffer = nullptr;
    float* data1Buffer = nullptr;
    float* data2Buffer = nullptr;
    bool isSystem = false;
    bool isTiming = false;
    // One past the last output pin the table has, found at open: the decoder's pins are built in
    // order, so the outputs present are always the run from "Volts Combined" up to this one.
    int32_t outputPinsEnd = DecoderPinCombined;
};

#endif
