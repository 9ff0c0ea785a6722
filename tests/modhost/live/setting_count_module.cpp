// A test module for modhost live: a MIDI input it ignores, a parameter Value (0 to 30000), and
// two outputs that hold Value and the number of changes of it the module was told of. With
// both, a run shows whether every change arrived, and in which order.
#include <algorithm>
#include <new>

#include "module_base/deliverable.h"
#include "module_base/module_base.h"
#include "module_base/pin_row.h"

namespace {

// Puts the last value of one Int16 input, and the number of times its change was reported, on two
// sample-buffer outputs. Opening the module and each reported change end in the same write step,
// which fills both blocks from the same two fields, so a value is read together with the count
// that belongs to it. The enumerators are pin indices and rows of the pin table at once, so their
// order and the table's must match.
enum : int32_t { kValuePin = 0, kMidiPin = 1, kValueOutPin = 2, kChangesPin = 3 };

class SettingCountModule : public ModuleBase {
  public:
    using ModuleBase::ModuleBase;

    void open() override {
        // No routine here fills blocks period by period: the outputs change only where write() is
        // called.
        selectProcessRoutine(&ModuleBase::processSleep);
        ModuleBase::open();
        write();
    }
    void onPinStatusChanged(Pin* pin) override {
        if (pin->index == kValuePin && pin->status == PinStatus::Changed) {
            ++changes_;
            write();
        }
    }
    bool getPinProperties(int32_t index, PinDescription* description) override {
        static constexpr PinRow kPins[] = {
            {PinDirection::Input, PinDataType::Int16, "Value", "0", "range: 0,30000", 0},
            {PinDirection::Input, PinDataType::Midi, "MIDI", nullptr, nullptr, 0},
            {PinDirection::Output, PinDataType::SampleBuffer, "Value Out", nullptr, nullptr, 0},
            {PinDirection::Output, PinDataType::SampleBuffer, "Changes", nullptr, nullptr, 0},
        };
        switch (index) {
            case kValuePin:
                return describePin(kPins[index], &value_, description);
            case kMidiPin:
                return describePin(kPins[index], description);
            case kValueOutPin:
                return describePin(kPins[index], &valueOut_, description);
            case kChangesPin:
                return describePin(kPins[index], &changesOut_, description);
            default:
                return false;
        }
    }

  private:
    void write() {
        // Changes has the highest index, so its presence stands for both outputs. The count has
        // already gone up by then, so a change is counted even if no output shows it.
        if (!hasPin(kChangesPin)) {
            return;
        }
        // Both pins go to Updating before either block is touched, and to Changed once both are
        // filled.
        for (int32_t pin : {kValueOutPin, kChangesPin}) {
            pinAt(pin)->sendStatus(sampleClock(), PinStatus::Updating);
        }
        const int32_t samples = getBlockSize();
        if (valueOut_ != nullptr && changesOut_ != nullptr && samples > 0) {
            std::fill_n(valueOut_, samples, static_cast<float>(value_));
            // A float holds whole numbers exactly up to 16777216, so the count reads back
            // unrounded till then.
            std::fill_n(changesOut_, samples, static_cast<float>(changes_));
        }
        for (int32_t pin : {kValueOutPin, kChangesPin}) {
            pinAt(pin)->sendStatus(sampleClock(), PinStatus::Changed);
        }
    }

    int16_t value_ = 0;
    int32_t changes_ = 0;
    float* valueOut_ = nullptr;
    float* changesOut_ = nullptr;
};

}  // namespace

const DeliverableInfo kDeliverable = {0x1E7E1C01u, "Count", "Setting count (live tests)",
                                      "Count\nHolds its Value and how often it changed."};

ModuleBase* createDeliverableModule(HostCallback callback, void* hostData) {
    return new (std::nothrow) SettingCountModule(callback, hostData);
}
