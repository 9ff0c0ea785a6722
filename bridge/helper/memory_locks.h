// The pages a period touches, locked so that the processing thread never waits for one: the
// shared memory, the top of the processing thread's stack, the heap and every private writable
// mapping as the module left them once open (its state, the patch's blocks, a large block malloc
// mapped, the libraries' data), and the mapped files of the helper and of the module's library.
// Not the rest of the address space (no mlockall: other threads' stacks, the code of libraries
// every process on the machine shares, what is mapped later), so that a helper locks about
// 2.5 MB (rather than 16) and stays within the usual 8 MB limit of a user who is not root.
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
