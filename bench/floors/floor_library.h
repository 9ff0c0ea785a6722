// A floor: a library of the module interface that does, for one module's event paths, only the
// work those paths need, and nothing of the module layer. The benchmarks drive it through the
// module host library exactly as they drive the module, so that the module's cost over it is the
// layer's own share.
#ifndef BENCH_FLOORS_FLOOR_LIBRARY_H
#define BENCH_FLOORS_FLOOR_LIBRARY_H

#include "module_abi/host_callback.h"
#include "module_abi/module_record.h"
#include "module_abi/pin_description.h"

namespace floors {

// What every floor object starts with; a floor's own members follow.
struct FloorObject {
    HostCallback callback;
    ModuleRecord record;
    // As the host last set it.
    int32_t blockSize;
};

// Defined by each floor: a new object (its FloorObject filled by the library), the descriptions
// the host stores its parameters and block addresses through, and the event entry.
FloorObject* createFloor();
void destroyFloor(FloorObject* floor);
bool describeFloorPin(FloorObject* floor, int32_t index, PinDescription* description);
extern "C" void MODULE_CDECL floorEventEntry(void* object, const ModuleEvent* event);

}  // namespace floors

#endif
