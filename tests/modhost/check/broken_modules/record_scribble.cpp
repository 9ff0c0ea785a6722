// Fault: keeps a word of its own in the record's spare words, which must stay 0.
#include <new>

#include "module_base/deliverable.h"
#include "tests/modhost/check/broken_modules/level_module.h"

namespace {

class RecordScribble : public LevelModule {
  public:
    RecordScribble(HostCallback callback, void* hostData) : LevelModule(callback, hostData) {
        record.reserved9[0] = 0x5C;
    }
};

}  // namespace

const DeliverableInfo kDeliverable = {0x1E7E1003u, "Level", "Level (record scribble)",
                                      "Level\nWrites into its record's spare words."};

ModuleBase* createDeliverableModule(HostCallback callback, void* hostData) {
    return new (std::nothrow) RecordScribble(callback, hostData);
}
