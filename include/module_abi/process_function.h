// ProcessFunction: the module's current process routine, in its four-word stored form.
#ifndef MODULE_BASE_ABI_PROCESS_FUNCTION_H
#define MODULE_BASE_ABI_PROCESS_FUNCTION_H

#include "module_abi/abi_platform.h"

// A routine of the module, run by the host with the module object's address (the record's
// `object` word, not the record's address) as its first argument. The host may pass further
// arguments; no routine of these modules reads them. Used for process routines and for the
// routine named by a callRoutine event.
using ModuleRoutine = void(MODULE_CDECL*)(void* object);

// Kept by the module (ModuleBase::processFunction), readable by the host through the dispatcher
// command getProcessFunction. Only the module writes it, through selectProcessFunction.
struct ProcessFunction {
    // The routine; null means none.
    ModuleRoutine routine;
    // Added to the object's address before the call. Always 0 for routines of these modules.
    int32_t adjustment;
    // Locates a virtual base of the routine's class. Always 0 for routines of these modules.
    int32_t virtualBaseOffset;
    // The virtual base's entry in its class's table. 0 here; the null value stores -1.
    int32_t virtualBaseIndex;
};

static_assert(sizeof(ProcessFunction) == 16, "ProcessFunction is four words");
static_assert(offsetof(ProcessFunction, routine) == 0, "word 1");
static_assert(offsetof(ProcessFunction, adjustment) == 4, "word 2");
static_assert(offsetof(ProcessFunction, virtualBaseOffset) == 8, "word 3");
static_assert(offsetof(ProcessFunction, virtualBaseIndex) == 12, "word 4");

// The stored form of "no routine".
constexpr ProcessFunction kNoProcessFunction = {nullptr, 0, 0, -1};

// Two values are equal when their routines are; a null routine is null whatever else is stored.
constexpr bool operator==(const ProcessFunction& a, const ProcessFunction& b) {
    return a.routine == b.routine &&
           (a.routine == nullptr ||
            (a.adjustment == b.adjustment && a.virtualBaseOffset == b.virtualBaseOffset &&
             a.virtualBaseIndex == b.virtualBaseIndex));
}
constexpr bool operator!=(const ProcessFunction& a, const ProcessFunction& b) {
    return !(a == b);
}

// What the dispatcher command getProcessFunction returns the address of. One descriptor exists
// per library, shared by all its instances: each such command rewrites all four words, so it
// holds the data of the instance asked last. Owned by the library; valid while it is loaded.
struct ProcessFunctionDescriptor {
    int32_t kind;                     // always 1
    int32_t size;                     // always 16, the size of a ProcessFunction
    const ProcessFunction* function;  // the asked instance's processFunction member
    int32_t reserved;                 // always 0
};

static_assert(sizeof(ProcessFunctionDescriptor) == 16, "the descriptor is four words");
static_assert(offsetof(ProcessFunctionDescriptor, kind) == 0, "word 1");
static_assert(offsetof(ProcessFunctionDescriptor, size) == 4, "word 2");
static_assert(offsetof(ProcessFunctionDescriptor, function) == 8, "word 3");
static_assert(offsetof(ProcessFunctionDescriptor, reserved) == 12, "word 4");

#endif
