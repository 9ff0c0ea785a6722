// The helper's seccomp filter, installed before the module is loaded: what Landlock does not
// cover of the ways one process reaches into another of the same user (or into any, as root).
// Always: a scheduling, priority or limit change of another process (sched_setscheduler,
// sched_setparam, sched_setattr, sched_setaffinity, setpriority, ioprio_set, prlimit64 with new
// limits: the host's real-time thread made SCHED_IDLE, or its RLIMIT_CPU set to a second), and
// System V IPC (a segment the host attached is its memory) fail with EPERM; a system call of
// another architecture (a 32-bit process can make 64-bit ones) ends the process. Without
// Landlock's signal scoping also: a signal to another process (kill, tkill, tgkill,
// rt_sigqueueinfo, rt_tgsigqueueinfo, pidfd_send_signal), and, without Landlock at all, ptrace,
// process_vm_readv/writev, process_madvise and pidfd_getfd.
#ifndef BRIDGE_HELPER_SYSTEM_CALL_FILTER_H
#define BRIDGE_HELPER_SYSTEM_CALL_FILTER_H

namespace bridge {

// Installs the filter for this thread and every thread and child made after it; `landlock` is
// the Landlock version entered (0 for none). Needs PR_SET_NO_NEW_PRIVS set. False when the
// kernel refused it.
bool installSystemCallFilter(int landlock);

}  // namespace bridge

#endif
