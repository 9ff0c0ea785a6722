// process_function.h alone, in C++: a routine in its stored form, and the equality rule.
#include "module_abi/process_function.h"

namespace {

int runs = 0;

void MODULE_CDECL process(void*) {
    ++runs;
}

// A null routine is null whatever else is stored; a routine's other words count.
static_assert(kNoProcessFunction == ProcessFunction{nullptr, 0, 0, 0}, "both null");
static_assert(ProcessFunction{process, 0, 0, 0} != ProcessFunction{process, 4, 0, 0},
              "the adjustment counts");
static_assert(ProcessFunction{process, 0, 0, 0} != kNoProcessFunction, "a routine is not null");

}  // namespace

int main() {
    ProcessFunction current = {process, 0, 0, 0};
    const ProcessFunctionDescriptor descriptor = {MODULE_PROCESS_FUNCTION_DESCRIPTOR_KIND,
                                                  MODULE_PROCESS_FUNCTION_DESCRIPTOR_SIZE, &current,
                                                  0};
    descriptor.function->routine(nullptr);
    return runs == 1 ? 0 : 1;
}
