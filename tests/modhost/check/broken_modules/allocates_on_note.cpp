// Fault: keeps the notes held in a growing list, which allocates on the event path.
#include <new>
#include <vector>

#include "module_base/deliverable.h"
#include "tests/modhost/check/broken_modules/level_module.h"

namespace {

class AllocatesOnNote : public LevelModule {
  public:
    using LevelModule::LevelModule;
    void onMidiData(int32_t clock, int32_t message, int16_t input) override {
        // The mask drops the channel, so 0x90 to 0x9F all match, at velocity 0 too. The note is
        // the second byte: 0x403C90 gives 0x3C, or 60.
        if ((message & 0xF0) == 0x90) {
            // Allocates only when the size has reached the capacity: on the first note, then on
            // some later ones. Nothing takes notes out again.
            held.push_back((message >> 8) & 0x7F);
        }
        LevelModule::onMidiData(clock, message, input);
    }

  private:
    std::vector<int32_t> held;
};

}  // namespace

const DeliverableInfo kDeliverable = {0x1E7E1010u, "Level", "Level (allocates on a note)",
                                      "Level\nKeeps the held notes in a list."};

ModuleBase* createDeliverableModule(HostCallback callback, void* hostData) {
    return new (std::nothrow) AllocatesOnNote(callback, hostData);
}
