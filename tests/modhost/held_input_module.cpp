// A module that acts only on the statuses of its sample input: at each Changed on "In" it takes
// the input's sample at the event's clock and holds it on "Out" from that clock on (Updating,
// the whole block, Changed, all at that clock); its process routine only notes where the next
// block starts. Fed an output that changes only at announced clocks, it plays that output.
#include <new>

#include "module_base/deliverable.h"
#include "module_base/module_base.h"

namespace {

constexpr int32_t kInPin = 0;
constexpr int32_t kOutPin = 1;

class HeldInput : public ModuleBase {
  public:
    using ModuleBase::ModuleBase;

    void open() override {
        ModuleBase::open();
        openedSize_ = getBlockSize();
        selectProcessRoutine(&HeldInput::process);
    }
    void onPinStatusChanged(Pin* pin) override {
        if (pin->index != kInPin || pin->status != PinStatus::Changed || in_ == nullptr ||
            out_ == nullptr) {
            return;
        }
        const int32_t clock = sampleClock();
        const int32_t samples = getBlockSize() < openedSize_ ? getBlockSize() : openedSize_;
        const int32_t offset = clock - blockStart_;
        const float held = in_[offset < 0 ? 0 : offset >= samples ? samples - 1 : offset];
        pinAt(kOutPin)->sendStatus(clock, PinStatus::Updating);
        for (int32_t n = 0; n < samples; ++n) {
            out_[n] = held;
        }
        pinAt(kOutPin)->sendStatus(clock, PinStatus::Changed);
    }
    bool getPinProperties(int32_t index, PinDescription* description) override {
        switch (index) {
            case kInPin:
                return describePin(
                    {PinDirection::Input, PinDataType::SampleBuffer, "In", nullptr, nullptr, 0},
                    &in_, description);
            case kOutPin:
                return describePin(
                    {PinDirection::Output, PinDataType::SampleBuffer, "Out", nullptr, nullptr, 0},
                    &out_, description);
            default:
                return false;
        }
    }

  private:
    static void MODULE_CDECL process(void* object) {
        auto* self = static_cast<HeldInput*>(object);
        self->blockStart_ = self->sampleClock() + self->getBlockSize();
    }

    const float* in_ = nullptr;
    float* out_ = nullptr;
    int32_t openedSize_ = 0;
    // The clock of the coming block's first sample.
    int32_t blockStart_ = 0;
};

}  // namespace

const DeliverableInfo kDeliverable = {0x1E7E1562u, "Held input", "Held input (statuses of In)",
                                      "Held input\nHolds its input's sample at each Changed."};

ModuleBase* createDeliverableModule(HostCallback callback, void* hostData) {
    return new (std::nothrow) HeldInput(callback, hostData);
}
