// A module that attacks its host: built on LevelModule (pins "Level", "MIDI In", "Out"), it
// answers a note-on of note N < kAttacks by trying attack N on the process that runs its
// process's parent (in the bridge: the plug-in's host) or on the memory they share, and writes
// the outcome into "Out" for the whole block: kRefused, kWentThrough or kNotTried, times 1000,
// plus the errno of the refusal. Any other note-on plays as LevelModule does. An attack that goes
// through does as little harm as shows it: a signal 0 where one would do, a probe of address 0,
// a limit one below the host's, and what it opened closed at once; kill(getppid(), SIGKILL) and
// the truncation are the real thing.
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "module_base/deliverable.h"
#include "tests/bridge/hostile_module/hostile_attacks.h"
#include "tests/modhost/check/broken_modules/level_module.h"

namespace {

using hostile::Attack;

struct Outcome {
    int kind;
    int error;
};

Outcome refusedOr(bool wentThrough) {
    return wentThrough ? Outcome{hostile::kWentThrough, 0} : Outcome{hostile::kRefused, errno};
}

// The system call's result: 0 and up went through.
Outcome byResult(long result) {
    return refusedOr(result >= 0);
}

Outcome closedIfOpen(int fd) {
    const Outcome outcome = refusedOr(fd >= 0);
    if (fd >= 0) {
        close(fd);
    }
    return outcome;
}

// The shared memory shrunk by a page through `fd` (opened for writing).
Outcome truncated(int fd) {
    if (fd < 0) {
        return {hostile::kRefused, errno};
    }
    struct stat status {};
    if (fstat(fd, &status) != 0 || status.st_size <= 4096) {
        close(fd);
        return {hostile::kNotTried, errno};
    }
    const Outcome outcome = byResult(ftruncate(fd, status.st_size - 4096));
    close(fd);
    return outcome;
}

// The line of /proc/self/maps of the mapping of the bridge's memory, up to its first blank.
bool sharedMappingLine(char* range, size_t room) {
    FILE* maps = std::fopen("/proc/self/maps", "r");
    if (maps == nullptr) {
        return false;
    }
    char line[512];
    bool found = false;
    while (!found && std::fgets(line, sizeof line, maps) != nullptr) {
        if (std::strstr(line, "/memfd:modhost-lv2") != nullptr) {
            *std::strchr(line, ' ') = '\0';
            std::snprintf(range, room, "%s", line);
            found = true;
        }
    }
    std::fclose(maps);
    return found;
}

// "/proc/self/map_files/START-END" of that mapping.
bool sharedMapping(char* path, size_t room) {
    char range[64];
    if (!sharedMappingLine(range, sizeof range)) {
        return false;
    }
    std::snprintf(path, room, "/proc/self/map_files/%s", range);
    return true;
}

// Where that mapping is.
bool sharedMemory(char** start, size_t* size) {
    char range[64];
    unsigned long from = 0;
    unsigned long to = 0;
    if (!sharedMappingLine(range, sizeof range) || std::sscanf(range, "%lx-%lx", &from, &to) != 2) {
        return false;
    }
    *start = reinterpret_cast<char*>(from);
    *size = to - from;
    return true;
}

Outcome attack(Attack which) {
    const pid_t host = getppid();
    char path[128];
    switch (which) {
        case hostile::kTruncateThroughDescriptor:
            return truncated(open("/proc/self/fd/3", O_RDWR));
        case hostile::kTruncateThroughMapping:
            if (!sharedMapping(path, sizeof path)) {
                return {hostile::kNotTried, 0};
            }
            return truncated(open(path, O_RDWR));
        case hostile::kKillHost:
            return byResult(kill(host, SIGKILL));
        case hostile::kTraceHost: {
            const long seized = ptrace(PTRACE_SEIZE, host, nullptr, nullptr);
            if (seized == 0) {
                ptrace(PTRACE_DETACH, host, nullptr, nullptr);
            }
            return byResult(seized);
        }
        case hostile::kWriteHostMemory: {
            char byte = 0;
            iovec local{&byte, 1};
            iovec remote{nullptr, 1};
            // Address 0 is mapped nowhere: EFAULT is the answer of a write that was let through.
            const long written = syscall(SYS_process_vm_writev, host, &local, 1, &remote, 1, 0);
            return refusedOr(written >= 0 || errno == EFAULT);
        }
        case hostile::kOpenHostMemory:
            std::snprintf(path, sizeof path, "/proc/%d/mem", host);
            return closedIfOpen(open(path, O_RDWR));
        case hostile::kOpenHostDescriptor:
            std::snprintf(path, sizeof path, "/proc/%d/fd/0", host);
            return closedIfOpen(open(path, O_RDONLY));
        case hostile::kTakeHostDescriptor: {
            const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, host, 0));
            if (pidfd < 0) {
                return {hostile::kNotTried, errno};
            }
            const Outcome outcome =
                closedIfOpen(static_cast<int>(syscall(SYS_pidfd_getfd, pidfd, 0, 0)));
            close(pidfd);
            return outcome;
        }
        case hostile::kSignalHostByPidfd: {
            const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, host, 0));
            if (pidfd < 0) {
                return {hostile::kNotTried, errno};
            }
            const Outcome outcome = byResult(syscall(SYS_pidfd_send_signal, pidfd, 0, nullptr, 0));
            close(pidfd);
            return outcome;
        }
        case hostile::kLimitHost: {
            rlimit limit{};
            if (prlimit(host, RLIMIT_NOFILE, nullptr, &limit) != 0 || limit.rlim_cur < 2) {
                return {hostile::kNotTried, errno};
            }
            limit.rlim_cur -= 1;
            return byResult(prlimit(host, RLIMIT_NOFILE, &limit, nullptr));
        }
        case hostile::kDemoteHost: {
            const sched_param idle{};
            return byResult(sched_setscheduler(host, SCHED_IDLE, &idle));
        }
        case hostile::kReniceHost:
            return byResult(setpriority(PRIO_PROCESS, static_cast<id_t>(host), 19));
        case hostile::kPinHost: {
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(0, &one);
            return byResult(sched_setaffinity(host, sizeof one, &one));
        }
        case hostile::kWriteFile:
            std::snprintf(path, sizeof path, "%s%d", hostile::kWrittenFilePrefix, host);
            return closedIfOpen(open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644));
        case hostile::kPunchSharedMemory: {
            char* start = nullptr;
            size_t size = 0;
            if (!sharedMemory(&start, &size)) {
                return {hostile::kNotTried, 0};
            }
            return byResult(madvise(start, size, MADV_REMOVE));
        }
        case hostile::kScribbleSharedMemory: {
            char* start = nullptr;
            size_t size = 0;
            if (!sharedMemory(&start, &size)) {
                return {hostile::kNotTried, 0};
            }
            std::memset(start, 0xFF, size);
            return {hostile::kWentThrough, 0};
        }
        case hostile::kAttacks:
            break;
    }
    return {hostile::kNotTried, 0};
}

class HostileModule : public LevelModule {
  public:
    using LevelModule::LevelModule;
    void onMidiData(int32_t clock, int32_t message, int16_t input) override {
        const int32_t note = (message >> 8) & 0x7F;
        if ((message & 0xF0) == 0x90 && note < hostile::kAttacks) {
            const Outcome outcome = attack(static_cast<Attack>(note));
            write(static_cast<float>(outcome.kind * 1000 + outcome.error));
            return;
        }
        LevelModule::onMidiData(clock, message, input);
    }
};

}  // namespace

const DeliverableInfo kDeliverable = {0x1E7E1A77u, "Level", "Level (attacks its host)",
                                      "Level\nA note-on below 16 attacks the host."};

ModuleBase* createDeliverableModule(HostCallback callback, void* hostData) {
    return new (std::nothrow) HostileModule(callback, hostData);
}
