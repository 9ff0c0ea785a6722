// Gain: one sample-buffer input scaled into one output in the process routine, by "Gain" in
// percent: out[n] = in[n] * (float(gain) / 100.0f), every operation in single precision. Each
// call announces Updating on "Out", writes the block and announces Changed. It reads its input
// block and never writes it; without an input block it writes silence. It fills the smaller of
// the block size at open and the one set last.
#include <new>

#include "module_base/deliverable.h"
#include "module_base/module_base.h"

namespace {

constexpr int32_t kGainPin = 0;
constexpr int32_t kInPin = 1;
constexpr int32_t kOutPin = 2;

class Gain : public ModuleBase {
  public:
    using ModuleBase::ModuleBase;

    void open() override {
        ModuleBase::open();
        openedSize_ = getBlockSize();
        selectProcessRoutine(&Gain::process);
    }
    bool getPinProperties(int32_t index, PinDescription* description) override {
        switch (index) {
            case kGainPin:
                return describePin(
                    {PinDirection::Input, PinDataType::Int16, "Gain", "100", "range: 0,400", 0},
                    &gain_, description);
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
    static void MODULE_CDECL process(void* object) { static_cast<Gain*>(object)->writeBlock(); }

    void writeBlock() {
        if (out_ == nullptr || !hasPin(kOutPin)) {
            return;
        }
        const int32_t clock = sampleClock();
        pinAt(kOutPin)->sendStatus(clock, PinStatus::Updating);
        const float factor = static_cast<float>(gain_) / 100.0f;
        const float* in = in_;
        // The blocks hold the size at open: a host may announce a larger one later.
        const int32_t samples = getBlockSize() < openedSize_ ? getBlockSize() : openedSize_;
        for (int32_t n = 0; n < samples; ++n) {
            out_[n] = in != nullptr ? in[n] * factor : 0.0f;
        }
        pinAt(kOutPin)->sendStatus(clock, PinStatus::Changed);
    }

    int16_t gain_ = 100;
    const float* in_ = nullptr;
    float* out_ = nullptr;
    int32_t openedSize_ = 0;
};

}  // namespace

const DeliverableInfo kDeliverable = {0x1E7E1561u, "Gain", "Gain",
                                      "Gain\nIts sample input times Gain percent, written in the "
                                      "process routine."};

ModuleBase* createDeliverableModule(HostCallback callback, void* hostData) {
    return new (std::nothrow) Gain(callback, hostData);
}
