// Fault: works out its gain when the level changes, and never before, so a note before the first
// change reads a member nothing has set.
#include <new>

#include "module_base/deliverable.h"
#include "tests/modhost/check/broken_modules/level_module.h"

namespace {

class ReadsUnsetGain : public LevelModule {
  public:
    using LevelModule::LevelModule;
    void onPinStatusChanged(Pin* pin) override {
        gain = static_cast<float>(level) / 1270.0f;
        LevelModule::onPinStatusChanged(pin);
    }

  protected:
    float levelFor(int32_t velocity) const override { return static_cast<float>(velocity) * gain; }

  private:
    float gain;
};

}  // namespace

const DeliverableInfo kDeliverable = {0x1E7E101Bu, "Level", "Level (reads an unset gain)",
                                      "Level\nWorks out its gain when the level changes."};

ModuleBase* createDeliverableModule(HostCallback callback, void* hostData) {
    return new (std::nothrow) ReadsUnsetGain(callback, hostData);
}
