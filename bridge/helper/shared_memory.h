// The memory the plug-in shares with the helper, handed over as a descriptor, and the helper's
// one way of saying it failed once that memory is known to be the plug-in's.
#ifndef BRIDGE_HELPER_SHARED_MEMORY_H
#define BRIDGE_HELPER_SHARED_MEMORY_H

#include <string>

#include "bridge/shared/bridge_memory.h"

namespace bridge {

// The plug-in's memory on descriptor `fd`, mapped shared; null with a one-line `error` when the
// descriptor is not a file of at least sizeof(BridgeMemory) bytes, or when its header does not
// carry this layout's magic, version and size (then nothing in it is written).
BridgeMemory* mapSharedMemory(int fd, std::string* error);

// The message into the header, cut to its room at a character boundary and to one line, then
// state failed (stored last, with release).
void reportFailure(BridgeMemory* memory, const std::string& message);

// The counts and grants already written, `note` (one line, or empty) as the message, state
// ready (stored last, with release).
void reportReady(BridgeMemory* memory, const std::string& note);

}  // namespace bridge

#endif
