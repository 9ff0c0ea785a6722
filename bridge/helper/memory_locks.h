// The pages a period touches, locked so that the processing thread never waits for one: the
// shared memory, the top of the processing thread's stack, the heap as the module left it once
// open (its state and the patch's blocks), and the mapped files of the helper and of the module's
// library. Not the rest of the address space (no mlockall: other threads' stacks, libraries
// shared with every process on the machine, what is mapped later), so that a helper locks about
// 2 MB (rather than 16) and stays within the usual 8 MB limit of a user who is not root.
#ifndef BRIDGE_HELPER_MEMORY_LOCKS_H
#define BRIDGE_HELPER_MEMORY_LOCKS_H

#include <string>

#include "bridge/shared/bridge_memory.h"

namespace bridge {

// Call on the processing thread once the module is open. True when every part is locked; a part
// past the limit stays unlocked, and the others are locked all the same.
bool lockPeriodMemory(const BridgeMemory* memory, const std::string& library);

}  // namespace bridge

#endif
