// A module that writes its output in its process routine and never announces it: each block
// holds the count of samples before it and after, 0, 1, 2, ... on from the first block. Its MIDI
// input takes messages and does nothing with them.
#include <new>

#include "module_base/deliverable.h"
#include "module_base/module_base.h"

namespace {

class RampModule : public ModuleBase {
  public:
    using ModuleBase::ModuleBase;

    void open() override {
        ModuleBase::open();
        selectProcessRoutine(&RampModule::processRamp);
    }
    bool getPinProperties(int32_t index, PinDescription* description) override {
        switch (index) {
            case 0:
                description->direction = PinDirection::Input;
                description->dataType = PinDataType::Midi;
                description->name = "MIDI";
                return true;
            case 1:
                description->variable = &out_;
                description->direction = PinDirection::Output;
                description->dataType = PinDataType::SampleBuffer;
                description->name = "Ramp";
                return true;
            default:
                return false;
        }
    }

  private:
    static void MODULE_CDECL processRamp(void* object) { static_cast<RampModule*>(object)->ramp(); }
    void ramp() {
        for (int32_t i = 0; out_ != nullptr && i < blockSize; ++i) {
            out_[i] = static_cast<float>(next_++);
        }
    }

    int32_t next_ = 0;
    float* out_ = nullptr;
};

}  // namespace

const DeliverableInfo kDeliverable = {0x1E7E100Eu, "Ramp", "Ramp (written in process)",
                                      "Ramp\nOne output counting samples, written each block."};

ModuleBase* createDeliverableModule(HostCallback callback, void* hostData) {
    return new (std::nothrow) RampModule(callback, hostData);
}
