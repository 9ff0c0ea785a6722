// Fault: halves its output at every process call, with no floor, so a long run ends in
// subnormal numbers.
#include <new>

#include "module_base/deliverable.h"
#include "tests/modhost/check/broken_modules/level_module.h"

namespace {

class DecaysToSubnormal : public LevelModule {
  public:
    using LevelModule::LevelModule;
    void open() override {
        LevelModule::open();
        // Comes after LevelModule::open, which selects processSleep itself; in the reverse order
        // that selection would be the last one made.
        selectProcessFunction({&DecaysToSubnormal::processDecay, 0, 0, 0});
    }
    void onMidiData(int32_t clock, int32_t message, int16_t input) override {
        if ((message & 0xF0) == 0x90) {
            // The velocity sits in bits 16 to 22. The base handler below writes the same value to
            // the block at once, and the halving starts from it at the next process call.
            held = levelFor((message >> 16) & 0x7F);
        }
        LevelModule::onMidiData(clock, message, input);
    }

  private:
    static void MODULE_CDECL processDecay(void* object) {
        auto* self = static_cast<DecaysToSubnormal*>(object);
        // At level 5 a velocity of 127 is held as 127 * 5 / 1270 = 0.5, so the next two calls
        // write 0.25 and 0.125.
        self->held *= 0.5f;
        self->write(self->held);
    }
    float held = 0.0f;
};

}  // namespace

const DeliverableInfo kDeliverable = {0x1E7E101Au, "Level", "Level (decays to subnormal)",
                                      "Level\nHalves its output at every process call."};

ModuleBase* createDeliverableModule(HostCallback callback, void* hostData) {
    return new (std::nothrow) DecaysToSubnormal(callback, hostData);
}
