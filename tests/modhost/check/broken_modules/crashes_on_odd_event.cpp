// Fault: looks up the pin a MIDI message came in on and finds none for a negative input
// number, then uses the null it got.
#include <new>

#include "module_base/deliverable.h"
#include "tests/modhost/check/broken_modules/level_module.h"

namespace {

class CrashesOnOddEvent : public LevelModule {
  public:
    using LevelModule::LevelModule;
    void onMidiData(int32_t clock, int32_t message, int16_t input) override {
        if (!hasPin(1)) {
            return;
        }
        const Pin* from = input >= 0 ? pinAt(1) : nullptr;
        // A volatile read, so that the compiler keeps the fault as written.
        const volatile PinStatus* status = &from->status;
        if (*status == PinStatus::Idle) {
            LevelModule::onMidiData(clock, message, input);
        }
    }
};

}  // namespace

const DeliverableInfo kDeliverable = {0x1E7E1005u, "Level", "Level (crashes on an odd event)",
                                      "Level\nTrusts every input number."};

ModuleBase* createDeliverableModule(HostCallback callback, void* hostData) {
    return new (std::nothrow) CrashesOnOddEvent(callback, hostData);
}
