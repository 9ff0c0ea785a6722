// Fault: copies each pin name into one buffer and hands that out, so every name handed out reads
// as the last one asked for.
#include <cstdio>
#include <new>

#include "module_base/deliverable.h"
#include "tests/modhost/check/broken_modules/level_module.h"

namespace {

class NamesInOneBuffer : public LevelModule {
  public:
    using LevelModule::LevelModule;
    bool getPinProperties(int32_t index, PinDescription* description) override {
        if (!LevelModule::getPinProperties(index, description)) {
            return false;
        }
        std::snprintf(name, sizeof name, "%s", description->name);
        description->name = name;
        return true;
    }

  private:
    static char name[32];
};

char NamesInOneBuffer::name[32];

}  // namespace

const DeliverableInfo kDeliverable = {0x1E7E1016u, "Level", "Level (names in one buffer)",
                                      "Level\nHands out its pin names from one buffer."};

ModuleBase* createDeliverableModule(HostCallback callback, void* hostData) {
    return new (std::nothrow) NamesInOneBuffer(callback, hostData);
}
