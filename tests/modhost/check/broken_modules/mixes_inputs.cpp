// A control of inputs that repeat: MixModule as it stands, a row of sample inputs read from the
// blocks the host hands out through getPinBufferAddress, which passes every test.
#include <new>

#include "module_base/deliverable.h"
#include "tests/modhost/check/broken_modules/mix_module.h"

const DeliverableInfo kDeliverable = {0x1E7E154Au, "Mix", "Mix (repeated inputs)",
                                      "Mix\nA row of sample inputs, as many as the host gives."};

ModuleBase* createDeliverableModule(HostCallback callback, void* hostData) {
    return new (std::nothrow) MixModule(callback, hostData);
}
