// Fault: makes its table of levels anew at every open, but points at the entry for the current
// level only when the level changes, so after a repeated open it reads the freed table.
#include <new>

#include "module_base/deliverable.h"
#include "tests/modhost/check/broken_modules/level_module.h"

namespace {

class KeepsPointerAcrossReopen : public LevelModule {
  public:
    using LevelModule::LevelModule;
    ~KeepsPointerAcrossReopen() override { delete[] table; }
    void open() override {
        float* fresh = new (std::nothrow) float[11];
        for (int32_t i = 0; fresh != nullptr && i <= 10; ++i) {
            fresh[i] = static_cast<float>(i) / 1270.0f;
        }
        delete[] table;
        table = fresh;
        if (entry == nullptr && table != nullptr) {
            entry = &table[5];
        }
        LevelModule::open();
    }
    void onPinStatusChanged(Pin* pin) override {
        if (table != nullptr && level >= 0 && level <= 10) {
            entry = &table[level];
        }
        LevelModule::onPinStatusChanged(pin);
    }

  protected:
    float levelFor(int32_t velocity) const override {
        return entry != nullptr ? static_cast<float>(velocity) * *entry : 0.0f;
    }

  private:
    float* table = nullptr;
    const float* entry = nullptr;
};

}  // namespace

const DeliverableInfo kDeliverable = {0x1E7E101Cu, "Level",
                                      "Level (keeps a pointer across a re-open)",
                                      "Level\nLooks its level up in a table made at open."};

ModuleBase* createDeliverableModule(HostCallback callback, void* hostData) {
    return new (std::nothrow) KeepsPointerAcrossReopen(callback, hostData);
}
