// The helper's Landlock domain, entered before the module is loaded. Any domain forbids
// ptrace-like access to a process outside it: ptrace, process_vm_readv/writev, /proc/PID/mem,
// /proc/PID/fd, pidfd_getfd, ... of the host, also for root. On top of that it scopes signals
// and abstract unix sockets to the domain (ABI 6: kill(getppid(), SIGKILL) fails), and forbids
// writing to any file (a module reads and writes no files; a shared-memory file of the host's,
// such as its audio server's segments in /dev/shm, is its memory too) or making, removing,
// truncating one and device ioctls on one opened after it. Reading and executing stay allowed:
// the module's library and its dependencies are still to be loaded.
#ifndef BRIDGE_HELPER_LANDLOCK_DOMAIN_H
#define BRIDGE_HELPER_LANDLOCK_DOMAIN_H

namespace bridge {

// Enters the domain, with whatever this kernel's Landlock version supports; needs
// PR_SET_NO_NEW_PRIVS set. The version entered (1 and up; 6 and up scope signals), or 0 when
// the kernel has no Landlock or it is off.
int enterLandlockDomain();

// The version from which signals and abstract sockets are scoped.
constexpr int kLandlockScopes = 6;

}  // namespace bridge

#endif
