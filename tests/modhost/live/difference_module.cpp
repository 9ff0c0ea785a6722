// A test module for modhost live: two sample-buffer inputs of one name, "In", and one output,
// "Out" = the first input less the second, written in the process routine. Fed on one input
// only, the sign of its output tells which port reached which input.
#include <new>

#include "module_base/deliverable.h"
#include "module_base/module_base.h"
#include "module_base/pin_row.h"

namespace {

enum : int32_t { kFirstPin = 0, kSecondPin = 1, kOutPin = 2 };

class DifferenceModule : public ModuleBase {
  public:
    using ModuleBase::ModuleBase;

    void open() override {
        ModuleBase::open();
        openedSize_ = getBlockSize();
        selectProcessRoutine(&DifferenceModule::process);
    }
    bool getPinProperties(int32_t index, PinDescription* description) override {
        static constexpr PinRow kPins[] = {
            {PinDirection::Input, PinDataType::SampleBuffer, "In", nullptr, nullptr, 0},
            {PinDirection::Input, PinDataType::SampleBuffer, "In", nullptr, nullptr, 0},
            {PinDirection::Output, PinDataType::SampleBuffer, "Out", nullptr, nullptr, 0},
        };
        switch (index) {
            case kFirstPin:
                return describePin(kPins[index], &first_, description);
            case kSecondPin:
                return describePin(kPins[index], &second_, description);
            case kOutPin:
                return describePin(kPins[index], &out_, description);
            default:
                return false;
        }
    }

  private:
    static void MODULE_CDECL process(void* object) {
        static_cast<DifferenceModule*>(object)->writeBlock();
    }

    void writeBlock() {
        if (out_ == nullptr || !hasPin(kOutPin)) {
            return;
        }
        pinAt(kOutPin)->sendStatus(sampleClock(), PinStatus::Updating);
        // The blocks hold the size at open: a host may announce a larger one later.
        const int32_t samples = getBlockSize() < openedSize_ ? getBlockSize() : openedSize_;
        for (int32_t n = 0; n < samples; ++n) {
            const float a = first_ != nullptr ? first_[n] : 0.0f;
            const float b = second_ != nullptr ? second_[n] : 0.0f;
            out_[n] = a - b;
        }
        pinAt(kOutPin)->sendStatus(sampleClock(), PinStatus::Changed);
    }

    const float* first_ = nullptr;
    const float* second_ = nullptr;
    float* out_ = nullptr;
    int32_t openedSize_ = 0;
};

}  // namespace

const DeliverableInfo kDeliverable = {0x1E7E1C02u, "Difference", "Difference (live tests)",
                                      "Difference\nIts first input less its second."};

ModuleBase* createDeliverableModule(HostCallback callback, void* hostData) {
    return new (std::nothrow) DifferenceModule(callback, hostData);
}
