// Fault: guards its state with a mutex, taken in every process call.
#include <mutex>
#include <new>

#include "module_base/deliverable.h"
#include "tests/modhost/check/broken_modules/level_module.h"

namespace {

class LocksInProcess : public LevelModule {
  public:
    using LevelModule::LevelModule;
    void open() override {
        LevelModule::open();
        // Selected after the base open, whose own choice of processSleep would otherwise come
        // last.
        selectProcessFunction({&LocksInProcess::processLocked, 0, 0, 0});
    }

  private:
    // A static function has no this, so the instance arrives as a plain pointer and is cast back
    // to the class whose open selected the function.
    static void MODULE_CDECL processLocked(void* object) {
        auto* self = static_cast<LocksInProcess*>(object);
        // Held until the function returns, so the host call below runs with the mutex taken.
        const std::lock_guard<std::mutex> lock(self->guard);
        self->callHost(HostOpcode::sleep, 0, 0, nullptr, 0.0f);
    }
    std::mutex guard;
};

}  // namespace

const DeliverableInfo kDeliverable = {0x1E7E1011u, "Level", "Level (locks in process)",
                                      "Level\nGuards its state with a mutex."};

ModuleBase* createDeliverableModule(HostCallback callback, void* hostData) {
    return new (std::nothrow) LocksInProcess(callback, hostData);
}
