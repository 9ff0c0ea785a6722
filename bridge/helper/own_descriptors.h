// The descriptors a helper has: 0 to 2 as given (the plug-in gives /dev/null as 0), 3 the shared
// memory until it is mapped, 4 the host's pipe, 5 a pidfd of the host process. Whatever else a
// host left open without close-on-exec (its console, its sockets to a server) is not the
// module's to use: closed at the start.
#ifndef BRIDGE_HELPER_OWN_DESCRIPTORS_H
#define BRIDGE_HELPER_OWN_DESCRIPTORS_H

namespace bridge {

constexpr int kMemoryDescriptor = 3;
constexpr int kHostPipeDescriptor = 4;
constexpr int kHostProcessDescriptor = 5;

// Closes every descriptor above kHostProcessDescriptor (close_range, else each one /proc/self/fd
// lists).
void closeInheritedDescriptors();

}  // namespace bridge

#endif
