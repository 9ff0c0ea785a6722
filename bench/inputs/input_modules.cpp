// The modules of the input benchmark, one library per variant (bench/inputs/CMakeLists.txt):
// INPUTS sample-buffer inputs that the process routine leaves unread (a reader), or OUTPUTS
// sample-buffer outputs left as they are, each announced Updating and Changed in every process
// call when ANNOUNCES is set (a source, as a module writing its block there announces it). So
// what a run of them costs is the host's and the engine's alone.
#include <new>

#include "module_base/deliverable.h"
#include "module_base/module_base.h"

namespace {

class InputBenchModule : public ModuleBase {
  public:
    using ModuleBase::ModuleBase;

    void open() override {
        ModuleBase::open();
        selectProcessRoutine(&InputBenchModule::process);
    }
    bool getPinProperties(int32_t index, PinDescription* description) override {
        if (index < INPUTS) {
            return describePin(
                {PinDirection::Input, PinDataType::SampleBuffer, "In", nullptr, nullptr, 0},
                &inputs_[index], description);
        }
        if (index < INPUTS + OUTPUTS) {
            return describePin(
                {PinDirection::Output, PinDataType::SampleBuffer, "Out", nullptr, nullptr, 0},
                &outputs_[index - INPUTS], description);
        }
        return false;
    }

  private:
    static void MODULE_CDECL process(void* object) {
        static_cast<InputBenchModule*>(object)->announce();
    }
    void announce() {
#ifdef ANNOUNCES
        const int32_t clock = sampleClock();
        for (int32_t pin = INPUTS; pin < INPUTS + OUTPUTS; ++pin) {
            pinAt(pin)->sendStatus(clock, PinStatus::Updating);
            pinAt(pin)->sendStatus(clock, PinStatus::Changed);
        }
#endif
    }

    const float* inputs_[INPUTS > 0 ? INPUTS : 1] = {};
    float* outputs_[OUTPUTS > 0 ? OUTPUTS : 1] = {};
};

}  // namespace

const DeliverableInfo kDeliverable = {0x1E7E1570u, "Input bench", "Input bench",
                                      "Input bench\nSample pins for the engine's benchmark."};

ModuleBase* createDeliverableModule(HostCallback callback, void* hostData) {
    return new (std::nothrow) InputBenchModule(callback, hostData);
}
