// A module that crashes, hangs or ends the process in what info or play asks of it, one fault
// per build (MISBEHAVE_CRASH, MISBEHAVE_HANG or MISBEHAVE_EXIT, and MISBEHAVE_IN_PINS for info's
// descriptions instead of play's first note, or MISBEHAVE_AT_LOAD for the library's start-up).
#include <unistd.h>

#include <new>

#include "module_base/deliverable.h"
#include "tests/modhost/check/broken_modules/level_module.h"

namespace {

class Misbehaves : public LevelModule {
  public:
    using LevelModule::LevelModule;
#if defined(MISBEHAVE_IN_PINS)
    bool getPinProperties(int32_t index, PinDescription* description) override {
        if (index == 1) {
            misbehave();
        }
        return LevelModule::getPinProperties(index, description);
    }
#else
    void onMidiData(int32_t clock, int32_t message, int16_t input) override {
        if ((message & 0xF0) == 0x90) {
            misbehave();
        }
        LevelModule::onMidiData(clock, message, input);
    }
#endif

  private:
    void misbehave() {
#if defined(MISBEHAVE_CRASH)
        // A volatile null store, so that the compiler keeps the fault as written.
        *static_cast<volatile int32_t*>(nowhere) = 1;
#elif defined(MISBEHAVE_EXIT)
        _exit(0);
#else
        for (volatile bool waiting = true; waiting;) {
        }
#endif
    }
    void* volatile nowhere = nullptr;
};

#if defined(MISBEHAVE_AT_LOAD)
// Ends the process, with exit code 0, while the loader runs the library's start-up code.
__attribute__((constructor)) void endAtLoad() {
    _exit(0);
}
#endif

}  // namespace

const DeliverableInfo kDeliverable = {0x1E7E1F00u, "Level", "Level (misbehaves)",
                                      "Level\nCrashes or hangs where info or play runs it."};

ModuleBase* createDeliverableModule(HostCallback callback, void* hostData) {
    return new (std::nothrow) Misbehaves(callback, hostData);
}
