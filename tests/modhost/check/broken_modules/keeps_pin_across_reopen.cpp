// Fault: takes its output pin from the layer's pin table once, at the first open, and keeps
// announcing through it after a repeated open has freed that table and made a new one.
#include <new>

#include "module_base/deliverable.h"
#include "tests/modhost/check/broken_modules/level_module.h"

namespace {

class KeepsPinAcrossReopen : public LevelModule {
  public:
    using LevelModule::LevelModule;
    void open() override {
        LevelModule::open();
        if (outPin == nullptr && hasPin(kOutPin)) {
            outPin = pinAt(kOutPin);
        }
    }
    void onMidiData(int32_t, int32_t message, int16_t) override {
        if ((message & 0xF0) != 0x90 || outPin == nullptr) {
            return;
        }
        outPin->sendStatus(sampleClock(), PinStatus::Updating);
        if (out != nullptr) {
            fill(out, samplesToFill(), levelFor((message >> 16) & 0x7F));
        }
        outPin->sendStatus(sampleClock(), PinStatus::Changed);
    }

  private:
    const Pin* outPin = nullptr;
};

}  // namespace

const DeliverableInfo kDeliverable = {
    0x1E7E1030u, "Level", "Level (keeps a pin of the layer across a re-open)",
    "Level\nAnnounces through the pin it took at its first open."};

ModuleBase* createDeliverableModule(HostCallback callback, void* hostData) {
    return new (std::nothrow) KeepsPinAcrossReopen(callback, hostData);
}
