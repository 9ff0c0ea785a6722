// Fault: announces its output by the number of the pin before it, the MIDI input.
#include <new>

#include "module_base/deliverable.h"
#include "tests/modhost/check/broken_modules/level_module.h"

namespace {

class AnnouncesInput : public LevelModule {
  public:
    using LevelModule::LevelModule;
    void onMidiData(int32_t, int32_t message, int16_t) override {
        // Replaces the base handler without calling it. The velocity is the third byte: 0x403C90
        // passes 0x40, or 64, to levelFor.
        if ((message & 0xF0) == 0x90 && hasPin(kOutPin)) {
            // Updating goes out before the buffer is filled and Changed after it, both through pin
            // kOutPin - 1, while the samples go to out.
            pinAt(kOutPin - 1)->sendStatus(sampleClock(), PinStatus::Updating);
            fill(out, samplesToFill(), levelFor((message >> 16) & 0x7F));
            pinAt(kOutPin - 1)->sendStatus(sampleClock(), PinStatus::Changed);
        }
    }
};

}  // namespace

const DeliverableInfo kDeliverable = {0x1E7E1017u, "Level", "Level (announces an input)",
                                      "Level\nAnnounces its pins by a wrong number."};

ModuleBase* createDeliverableModule(HostCallback callback, void* hostData) {
    return new (std::nothrow) AnnouncesInput(callback, hostData);
}
