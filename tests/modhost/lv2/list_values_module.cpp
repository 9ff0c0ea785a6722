// A module whose list parameter has values of its own, not 0, 1, 2: "Shift" is Down=-12,
// Same=0 (the default) or Up=12. Its one output holds the value the parameter holds, so a host
// that stored an item's place in the list instead of its value shows at once. It has a MIDI
// input, which it leaves alone, for the hosts that play a module through its MIDI.
#include <new>

#include "module_base/deliverable.h"
#include "module_base/module_base.h"

namespace {

class ListValuesModule : public ModuleBase {
  public:
    using ModuleBase::ModuleBase;

    void open() override {
        selectProcessRoutine(&ModuleBase::processSleep);
        ModuleBase::open();
        write();
    }
    void onPinStatusChanged(Pin*) override { write(); }
    bool getPinProperties(int32_t index, PinDescription* description) override {
        switch (index) {
            case 0:
                description->variable = &shift_;
                description->direction = PinDirection::Input;
                description->dataType = PinDataType::Int16;
                description->name = "Shift";
                description->defaultText = "0";
                description->listText = "Down=-12,Same=0,Up=12";
                return true;
            case 1:
                description->direction = PinDirection::Input;
                description->dataType = PinDataType::Midi;
                description->name = "MIDI In";
                return true;
            case 2:
                description->variable = &out_;
                description->direction = PinDirection::Output;
                description->dataType = PinDataType::SampleBuffer;
                description->name = "Semitones";
                return true;
            default:
                return false;
        }
    }

  private:
    void write() {
        if (!hasPin(2)) {
            return;
        }
        pinAt(2)->sendStatus(sampleClock(), PinStatus::Updating);
        for (int32_t i = 0; out_ != nullptr && i < getBlockSize(); ++i) {
            out_[i] = static_cast<float>(shift_);
        }
        pinAt(2)->sendStatus(sampleClock(), PinStatus::Changed);
    }

    int16_t shift_ = 0;
    float* out_ = nullptr;
};

}  // namespace

const DeliverableInfo kDeliverable = {0x1E7E1A0Cu, "List Values", "List Values",
                                      "List Values\nOne output holding the Shift it is set to."};

ModuleBase* createDeliverableModule(HostCallback callback, void* hostData) {
    return new (std::nothrow) ListValuesModule(callback, hostData);
}
