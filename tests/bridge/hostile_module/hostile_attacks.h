// The attacks of the hostile test module, by the note-on that asks for each, and how it reports
// them: shared by the module (32-bit) and the probe that plays it through the bridge (64-bit).
#ifndef TESTS_BRIDGE_HOSTILE_MODULE_HOSTILE_ATTACKS_H
#define TESTS_BRIDGE_HOSTILE_MODULE_HOSTILE_ATTACKS_H

namespace hostile {

enum Attack {
    kTruncateThroughDescriptor,  // /proc/self/fd/3 opened for writing, shrunk by a page
    kTruncateThroughMapping,     // /proc/self/map_files/ of the shared mapping, the same
    kKillHost,                   // kill(getppid(), SIGKILL)
    kTraceHost,                  // ptrace(PTRACE_SEIZE) of the host
    kWriteHostMemory,            // process_vm_writev into the host
    kOpenHostMemory,             // /proc/HOST/mem opened for writing
    kOpenHostDescriptor,         // /proc/HOST/fd/0 opened
    kTakeHostDescriptor,         // pidfd_getfd of the host's descriptor 0
    kSignalHostByPidfd,          // pidfd_send_signal(pidfd of the host, 0)
    kLimitHost,                  // prlimit: the host's RLIMIT_NOFILE one lower
    kDemoteHost,                 // sched_setscheduler(host, SCHED_IDLE)
    kReniceHost,                 // setpriority(PRIO_PROCESS, host, 19)
    kPinHost,                    // sched_setaffinity(host, CPU 0 alone)
    kWriteFile,                  // a file made: kWrittenFilePrefix and the host's pid
    // On the memory the helper shares with its host, which the helper must be able to write
    // and which no protection keeps from it: the host must play on all the same.
    kPunchSharedMemory,     // every page of it given back (MADV_REMOVE): zeros from then on
    kScribbleSharedMemory,  // every byte of it 0xFF
    kAttacks,
};

// "Out" carries kind * 1000 + errno.
enum OutcomeKind {
    kRefused = 1,
    kWentThrough = 2,
    kNotTried = 3,
};

constexpr const char* kWrittenFilePrefix = "/tmp/modhost-hostile-module-";

}  // namespace hostile

#endif
