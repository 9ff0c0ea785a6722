// Fault: All Notes Off (controller 123) on channel 16 counts the held notes down in steps of
// its value, so a value of 0 never ends. Random traffic almost never sends that one message.
#include <new>

#include "module_base/deliverable.h"
#include "tests/modhost/check/broken_modules/level_module.h"

namespace {

class HangsOnAllNotesOff : public LevelModule {
  public:
    using LevelModule::LevelModule;
    void onMidiData(int32_t clock, int32_t message, int16_t input) override {
        if ((message & 0xFFFF) == 0x7BBF) {
            const volatile int32_t step = (message >> 16) & 0x7F;
            for (volatile int32_t left = 128; left > 0; left = left - step) {
            }
        }
        LevelModule::onMidiData(clock, message, input);
    }
};

}  // namespace

const DeliverableInfo kDeliverable = {0x1E7E1012u, "Level", "Level (hangs on all notes off)",
                                      "Level\nCounts the held notes down on All Notes Off."};

ModuleBase* createDeliverableModule(HostCallback callback, void* hostData) {
    return new (std::nothrow) HangsOnAllNotesOff(callback, hostData);
}
