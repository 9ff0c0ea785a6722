// A control that makes a signal: a sine LFO with no input, written in the process routine.
#include <cmath>
#include <new>

#include "module_base/deliverable.h"
#include "module_base/module_base.h"

namespace {

// Pins: 0 "Rate" (1 to 200 tenths of a hertz, default 10), 1 "Out".
class SineLfo : public ModuleBase {
  public:
    using ModuleBase::ModuleBase;

    void open() override {
        // The static processLfo gets the object back as a plain pointer, so it is the entry from
        // which write() is reached.
        selectProcessRoutine(&SineLfo::processLfo);
        ModuleBase::open();
        // The size at open stays the upper limit of what write() fills: opened at 256 and raised
        // to 1024, it still writes 256 samples.
        openBlockSize = getBlockSize();
        phase = 0.0;
    }
    bool getPinProperties(int32_t index, PinDescription* description) override {
        switch (index) {
            case 0:
                description->variable = &rate;
                description->direction = PinDirection::Input;
                description->dataType = PinDataType::Int16;
                description->name = "Rate";
                description->defaultText = "10";
                description->listText = "range: 1,200";
                return true;
            case kOutPin:
                description->variable = &out;
                description->direction = PinDirection::Output;
                description->dataType = PinDataType::SampleBuffer;
                description->name = "Out";
                return true;
            default:
                return false;
        }
    }

  private:
    static constexpr int32_t kOutPin = 1;

    static void MODULE_CDECL processLfo(void* object) {
        auto* self = static_cast<SineLfo*>(object);
        // An instance may be opened with fewer pins than are described, so the output is looked up
        // only when it exists.
        if (self->hasPin(kOutPin)) {
            self->write();
        }
    }
    void write() {
        const int32_t samples = openBlockSize < getBlockSize() ? openBlockSize : getBlockSize();
        // Any rate the host stores, 0 and negative ones included, and any sample rate.
        const double step = static_cast<double>(rate) / 10.0 / static_cast<double>(getSampleRate());
        // Only the fraction of a cycle matters. Rate 10 at 44100 Hz steps 1/44100; rate -10 gives
        // the same step below 1, which runs the sine backwards. A sample rate of 0 gives infinity
        // or NaN, which becomes 0.
        const double increment = std::isfinite(step) ? step - std::floor(step) : 0.0;
        // Updating goes out before the first sample changes and Changed after the last, even when
        // out is null and nothing is written.
        pinAt(kOutPin)->sendStatus(sampleClock(), PinStatus::Updating);
        for (int32_t i = 0; out != nullptr && i < samples; ++i) {
            out[i] = static_cast<float>(std::sin(6.283185307179586 * phase));
            phase += increment;
            // Phase and increment are both below 1, so one subtraction is enough: 0.75 + 0.5 =
            // 1.25 becomes 0.25.
            phase -= phase >= 1.0 ? 1.0 : 0.0;
        }
        pinAt(kOutPin)->sendStatus(sampleClock(), PinStatus::Changed);
    }

    int16_t rate = 10;
    float* out = nullptr;
    int32_t openBlockSize = 0;
    double phase = 0.0;
};

}  // namespace

const DeliverableInfo kDeliverable = {0x1E7E1549u, "LFO", "LFO (well behaved)",
                                      "LFO\nA sine written in the process routine."};

ModuleBase* createDeliverableModule(HostCallback callback, void* hostData) {
    return new (std::nothrow) SineLfo(callback, hostData);
}
