// A control of sample inputs: GainModule as it stands, which passes every test.
#include <new>

#include "module_base/deliverable.h"
#include "tests/modhost/check/broken_modules/gain_module.h"

const DeliverableInfo kDeliverable = {0x1E7E1540u, "Gain", "Gain (well behaved)",
                                      "Gain\nThe check battery's control of sample inputs."};

ModuleBase* createDeliverableModule(HostCallback callback, void* hostData) {
    return new (std::nothrow) GainModule(callback, hostData);
}
