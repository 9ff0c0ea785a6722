// A second control, with no fault: its one output repeats for every pin the host adds, and
// each copy writes into the block the host hands out through getPinBufferAddress, whose
// address the module keeps from open on.
#include <new>

#include "module_base/deliverable.h"
#include "module_base/module_base.h"

namespace {

class RepeatedOutputs : public ModuleBase {
  public:
    using ModuleBase::ModuleBase;

    void open() override {
        selectProcessRoutine(&ModuleBase::processSleep);
        ModuleBase::open();
        write(0.0f);
    }
    void onPinStatusChanged(Pin*) override { write(0.0f); }
    bool getPinProperties(int32_t index, PinDescription* description) override {
        switch (index) {
            case 0:
                description->direction = PinDirection::Input;
                description->dataType = PinDataType::Midi;
                description->name = "MIDI In";
                return true;
            case 1:
                description->direction = PinDirection::Output;
                description->dataType = PinDataType::SampleBuffer;
                description->name = "Out";
                description->flags = PinFlagAutoDuplicate;
                return true;
            default:
                return false;
        }
    }
    void onMidiData(int32_t, int32_t message, int16_t) override {
        if ((message & 0xF0) == 0x90) {
            write(static_cast<float>((message >> 16) & 0x7F) / 127.0f);
        }
    }

  private:
    // Every copy of "Out" gets the value, in as many samples as the block now has.
    void write(float value) {
        for (int32_t pin = 1; hasPin(pin); ++pin) {
            float* block;
            __builtin_memcpy(&block, pinAt(pin)->variable, sizeof block);
            pinAt(pin)->sendStatus(sampleClock(), PinStatus::Updating);
            for (int32_t i = 0; block != nullptr && i < getBlockSize(); ++i) {
                block[i] = value;
            }
            pinAt(pin)->sendStatus(sampleClock(), PinStatus::Changed);
        }
    }
};

}  // namespace

const DeliverableInfo kDeliverable = {0x1E7E100Cu, "Spread", "Spread (repeated outputs)",
                                      "Spread\nOne output, repeated for every pin the host adds."};

ModuleBase* createDeliverableModule(HostCallback callback, void* hostData) {
    return new (std::nothrow) RepeatedOutputs(callback, hostData);
}
