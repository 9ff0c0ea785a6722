// Sine LFO: a module with no MIDI input that makes its signal in its process routine. Each call
// announces Updating on "Out", writes the block and announces Changed; the phase runs on across
// blocks and across changes of "Rate" (in hertz), in double precision, from 0 at open:
//   out[n] = float(sin(2 * pi * phase)), then phase += rate / sampleRate, less 1 once past 1,
// for the smaller of the block size at open and the one set last.
#include <cmath>
#include <new>

#include "module_base/deliverable.h"
#include "module_base/module_base.h"

namespace {

constexpr int32_t kRatePin = 0;
constexpr int32_t kOutPin = 1;
constexpr double kTwoPi = 6.283185307179586;

class SineLfo : public ModuleBase {
  public:
    using ModuleBase::ModuleBase;

    void open() override {
        ModuleBase::open();
        openedSize_ = getBlockSize();
        phase_ = 0.0;
        selectProcessRoutine(&SineLfo::process);
    }
    bool getPinProperties(int32_t index, PinDescription* description) override {
        switch (index) {
            case kRatePin:
                return describePin(
                    {PinDirection::Input, PinDataType::Int16, "Rate", "2", "range: 1,1000", 0},
                    &rate_, description);
            case kOutPin:
                return describePin(
                    {PinDirection::Output, PinDataType::SampleBuffer, "Out", nullptr, nullptr, 0},
                    &out_, description);
            default:
                return false;
        }
    }

  private:
    static void MODULE_CDECL process(void* object) { static_cast<SineLfo*>(object)->writeBlock(); }

    void writeBlock() {
        if (out_ == nullptr || !hasPin(kOutPin)) {
            return;
        }
        const int32_t clock = sampleClock();
        pinAt(kOutPin)->sendStatus(clock, PinStatus::Updating);
        const double step = static_cast<double>(rate_) / static_cast<double>(getSampleRate());
        // The blocks hold the size at open: a host may announce a larger one later.
        const int32_t samples = getBlockSize() < openedSize_ ? getBlockSize() : openedSize_;
        for (int32_t n = 0; n < samples; ++n) {
            out_[n] = static_cast<float>(std::sin(kTwoPi * phase_));
            phase_ += step;
            if (phase_ >= 1.0) {
                phase_ -= 1.0;
            }
        }
        pinAt(kOutPin)->sendStatus(clock, PinStatus::Changed);
    }

    int16_t rate_ = 2;
    float* out_ = nullptr;
    int32_t openedSize_ = 0;
    double phase_ = 0.0;
};

}  // namespace

const DeliverableInfo kDeliverable = {0x1E7E1560u, "Sine LFO", "Sine LFO",
                                      "Sine LFO\nA sine at Rate hertz, written in the process "
                                      "routine; no MIDI input."};

ModuleBase* createDeliverableModule(HostCallback callback, void* hostData) {
    return new (std::nothrow) SineLfo(callback, hostData);
}
