// A helper that runs as root (a host run as root, a test machine) gives up every capability but
// the two its processing needs, before the module is loaded: CAP_SYS_NICE (SCHED_FIFO, and a
// new priority once the host's is known) and CAP_IPC_LOCK (locking the pages of a period past
// the memlock limit). Root's others would let a module act on the host, its memory or the whole
// machine past the sandbox's reach (CAP_SYS_ADMIN, CAP_SYS_PTRACE, CAP_KILL, CAP_DAC_OVERRIDE,
// CAP_SYS_MODULE, CAP_SYS_BOOT, ...). They go from the bounding set too, so that no program the
// module runs gets them back.
#ifndef BRIDGE_HELPER_CAPABILITY_DROP_H
#define BRIDGE_HELPER_CAPABILITY_DROP_H

namespace bridge {

// False when a capability is left that is not one of the two (the kernel refused a change).
// Nothing to do, and true, for a helper without capabilities.
bool dropCapabilities();

}  // namespace bridge

#endif
