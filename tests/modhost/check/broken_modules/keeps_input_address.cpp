// Fault: takes its input block's address once, at the first process call, and reads there after
// the host has moved the block.
#include <new>

#include "module_base/deliverable.h"
#include "tests/modhost/check/broken_modules/gain_module.h"

namespace {

class KeepsInputAddress : public GainModule {
  public:
    using GainModule::GainModule;

  protected:
    const float* inputBlock() override {
        if (kept == nullptr) {
            kept = in;
        }
        return kept;
    }

  private:
    const float* kept = nullptr;
};

}  // namespace

const DeliverableInfo kDeliverable = {0x1E7E1547u, "Gain", "Gain (keeps its input's address)",
                                      "Gain\nReads through the input address it saw first."};

ModuleBase* createDeliverableModule(HostCallback callback, void* hostData) {
    return new (std::nothrow) KeepsInputAddress(callback, hostData);
}
