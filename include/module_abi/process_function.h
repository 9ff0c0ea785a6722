// ProcessFunction: the module's current process routine, in its four-word stored form.
#ifndef MODULE_ABI_PROCESS_FUNCTION_H
#define MODULE_ABI_PROCESS_FUNCTION_H

#include "module_abi/abi_platform.h"

// A routine of the module, run by the host with the module object's address (the record's
// `object` word, not the record's address) as its first argument. The host may pass further
// arguments; no routine of these modules reads them. Used for process routines ([between]: the
// host runs the current one once per block, never from inside a request) and for the routine
// named by a callRoutine event ([event]).
typedef void(MODULE_CDECL* ModuleRoutine)(void* object);

typedef struct ProcessFunction ProcessFunction;

// Kept by the module (ModuleBase::processFunction), readable by the host through the dispatcher
// command getProcessFunction. Only the module writes it, through selectProcessFunction.
//
// Two values are equal when their routines are and, unless the routine is null, their other
// three words are too: a null routine is null whatever else is stored with it.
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

MODULE_STATIC_ASSERT(sizeof(ProcessFunction) == 16, "ProcessFunction is four words");
MODULE_STATIC_ASSERT(offsetof(ProcessFunction, routine) == 0, "word 1");
MODULE_STATIC_ASSERT(offsetof(ProcessFunction, adjustment) == 4, "word 2");
MODULE_STATIC_ASSERT(offsetof(ProcessFunction, virtualBaseOffset) == 8, "word 3");
MODULE_STATIC_ASSERT(offsetof(ProcessFunction, virtualBaseIndex) == 12, "word 4");

// The stored form of "no routine", as an initializer.
#define MODULE_NO_PROCESS_FUNCTION \
    { 0, 0, 0, -1 }

// The two fixed words of the getProcessFunction descriptor.
#define MODULE_PROCESS_FUNCTION_DESCRIPTOR_KIND 1
#define MODULE_PROCESS_FUNCTION_DESCRIPTOR_SIZE 16

typedef struct ProcessFunctionDescriptor ProcessFunctionDescriptor;

// What the dispatcher command getProcessFunction returns the address of. One descriptor exists
// per library, shared by all its instances: each such command rewrites all four words, so it
// holds the data of the instance asked last. Owned by the library; valid while it is loaded.
struct ProcessFunctionDescriptor {
    int32_t kind;                     // always MODULE_PROCESS_FUNCTION_DESCRIPTOR_KIND
    int32_t size;                     // always MODULE_PROCESS_FUNCTION_DESCRIPTOR_SIZE
    const ProcessFunction* function;  // the asked instance's processFunction member
    int32_t reserved;                 // always 0
};

MODULE_STATIC_ASSERT(sizeof(ProcessFunctionDescriptor) == 16, "the descriptor is four words");
MODULE_STATIC_ASSERT(offsetof(ProcessFunctionDescriptor, kind) == 0, "word 1");
MODULE_STATIC_ASSERT(offsetof(ProcessFunctionDescriptor, size) == 4, "word 2");
MODULE_STATIC_ASSERT(offsetof(ProcessFunctionDescriptor, function) == 8, "word 3");
MODULE_STATIC_ASSERT(offsetof(ProcessFunctionDescriptor, reserved) == 12, "word 4");
MODULE_STATIC_ASSERT(MODULE_PROCESS_FUNCTION_DESCRIPTOR_SIZE == sizeof(ProcessFunction),
                     "the descriptor's size word is that of a ProcessFunction");

#ifdef __cplusplus
constexpr ProcessFunction kNoProcessFunction = MODULE_NO_PROCESS_FUNCTION;

// The equality rule above.
constexpr bool operator==(const ProcessFunction& a, const ProcessFunction& b) {
    return a.routine == b.routine &&
           (a.routine == nullptr ||
            (a.adjustment == b.adjustment && a.virtualBaseOffset == b.virtualBaseOffset &&
             a.virtualBaseIndex == b.virtualBaseIndex));
}
constexpr bool operator!=(const ProcessFunction& a, const ProcessFunction& b) {
    return !(a == b);
}
#endif

#endif
