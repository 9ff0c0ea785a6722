// A module with no MIDI input: one parameter and one output that holds a tenth of it. Nothing
// can be chained into it.
#include <new>

#include "module_base/deliverable.h"
#include "module_base/module_base.h"

namespace {

// A block is computed on events, not per sample: opening the module or a pin status change refills
// the whole output, and the process routine picked in open() has no part in it. The pin table
// gives out the addresses of value_ and out_, which write() then reads and fills.
class ConstantModule : public ModuleBase {
  public:
    using ModuleBase::ModuleBase;

    void open() override {
        selectProcessRoutine(&ModuleBase::processSleep);
        ModuleBase::open();
        write();
    }
    // The pin is ignored, so a status change on any of them refills the block from the current
    // value_.
    void onPinStatusChanged(Pin*) override { write(); }
    bool getPinProperties(int32_t index, PinDescription* description) override {
        switch (index) {
            case 0:
                description->variable = &value_;
                description->direction = PinDirection::Input;
                description->dataType = PinDataType::Int16;
                description->name = "Value";
                description->defaultText = "5";
                description->listText = "range: 0,10";
                return true;
            case 1:
                description->variable = &out_;
                description->direction = PinDirection::Output;
                description->dataType = PinDataType::SampleBuffer;
                description->name = "Out";
                return true;
            default:
                return false;
        }
    }

  private:
    // A value_ of 5 fills each sample with 0.5; the cast before the division keeps that fraction.
    // The fill sits between the Updating and Changed statuses.
    void write() {
        if (!hasPin(1)) {
            return;
        }
        pinAt(1)->sendStatus(sampleClock(), PinStatus::Updating);
        for (int32_t i = 0; out_ != nullptr && i < getBlockSize(); ++i) {
            out_[i] = static_cast<float>(value_) / 10.0f;
        }
        pinAt(1)->sendStatus(sampleClock(), PinStatus::Changed);
    }

    int16_t value_ = 0;
    // Nothing in this class assigns it; while it is null, write() skips the fill but still sends
    // both statuses.
    float* out_ = nullptr;
};

}  // namespace

const DeliverableInfo kDeliverable = {0x1E7E100Du, "Constant", "Constant (no MIDI input)",
                                      "Constant\nOne output holding a tenth of its Value."};

ModuleBase* createDeliverableModule(HostCallback callback, void* hostData) {
    return new (std::nothrow) ConstantModule(callback, hostData);
}
