// Fault: fills its block but never tells the host, which then never reads it.
#include <new>

#include "module_base/deliverable.h"
#include "tests/modhost/check/broken_modules/level_module.h"

namespace {

class NeverAnnounces : public LevelModule {
  public:
    using LevelModule::LevelModule;
    // Calls fill directly instead of going through write, so the Updating and Changed statuses go
    // out only with the zeros that open and onPinStatusChanged write.
    void onMidiData(int32_t, int32_t message, int16_t) override {
        // The null test that write makes is bypassed as well, so it is repeated here before fill
        // uses the pointer.
        if ((message & 0xF0) == 0x90 && out != nullptr) {
            fill(out, samplesToFill(), levelFor((message >> 16) & 0x7F));
        }
    }
};

}  // namespace

const DeliverableInfo kDeliverable = {0x1E7E1018u, "Level", "Level (never announces)",
                                      "Level\nFills its block without a word to the host."};

ModuleBase* createDeliverableModule(HostCallback callback, void* hostData) {
    return new (std::nothrow) NeverAnnounces(callback, hostData);
}
