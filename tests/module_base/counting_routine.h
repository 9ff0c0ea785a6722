// A routine of the host's, standing in for one the host found in the module: it counts its runs
// and keeps the object it ran on.
#ifndef TESTS_MODULE_BASE_COUNTING_ROUTINE_H
#define TESTS_MODULE_BASE_COUNTING_ROUTINE_H

#include "module_abi/process_function.h"

namespace layer_test {

struct RoutineCalls {
    int32_t count = 0;
    void* object = nullptr;
};

inline RoutineCalls routineCalls;

inline void MODULE_CDECL countingRoutine(void* object) {
    ++routineCalls.count;
    routineCalls.object = object;
}

}  // namespace layer_test

#endif
