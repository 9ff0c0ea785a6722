/* process_function.h alone, in C: a routine in its stored form, as a host reads and runs it. */
#include "module_abi/process_function.h"

static int runs = 0;

static void MODULE_CDECL process(void* object) {
    (void)object;
    ++runs;
}

int main(void) {
    const ProcessFunction none = MODULE_NO_PROCESS_FUNCTION;
    ProcessFunction current = {process, 0, 0, 0};
    ProcessFunctionDescriptor descriptor = {MODULE_PROCESS_FUNCTION_DESCRIPTOR_KIND,
                                            MODULE_PROCESS_FUNCTION_DESCRIPTOR_SIZE, NULL, 0};
    ModuleRoutine routine;
    descriptor.function = &current;
    routine = descriptor.function->routine;
    routine(NULL);
    return runs == 1 && none.routine == NULL && none.virtualBaseIndex == -1 ? 0 : 1;
}
