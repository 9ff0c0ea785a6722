#include "bridge/plugin/helper_spawn.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "bridge/plugin/shared_block.h"

namespace bridge::plugin {

namespace {

constexpr int kMemoryChildFd = 3;
constexpr int kPipeChildFd = 4;
constexpr int kHostChildFd = 5;
// What the child runs on between the clone and the exec: a few calls deep.
constexpr size_t kChildStack = 64 * 1024;

// Read by the child, which shares this memory until it execs; `execError` is its answer.
struct ChildPlan {
    const char* program;
    char* const* argv;
    char* const* envp;
    int memoryFd;
    int pipeRead;
    int devNull;
    int execError;
};

// Nothing here may touch what the parent thread holds: only system calls, on the plan.
int childMain(void* argument) {
    auto* plan = static_cast<ChildPlan*>(argument);
    setsid();
    // The parent is suspended in the clone until the exec: its pid is the host's for sure.
    int host = static_cast<int>(syscall(SYS_pidfd_open, getppid(), 0));
    if (host >= 0 && host < kLowestHandedOver) {
        const int moved = fcntl(host, F_DUPFD, kLowestHandedOver);
        close(host);
        host = moved;
    }
    dup2(plan->devNull, STDIN_FILENO);
    for (int fd : {STDOUT_FILENO, STDERR_FILENO}) {
        if (fcntl(fd, F_GETFD) < 0) {
            dup2(plan->devNull, fd);
        }
    }
    if (dup2(plan->memoryFd, kMemoryChildFd) < 0 || dup2(plan->pipeRead, kPipeChildFd) < 0) {
        plan->execError = errno;
        _exit(127);
    }
    if (host >= 0) {
        dup2(host, kHostChildFd);
    } else {
        close(kHostChildFd);
    }
    // Where close_range is missing (before Linux 5.9) the helper closes the rest itself.
    syscall(SYS_close_range, kHostChildFd + 1, ~0U, 0);
    const sched_param normal{};
    sched_setscheduler(0, SCHED_OTHER, &normal);
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal) {
        sigaction(signal, &byDefault, nullptr);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execve(plan->program, plan->argv, plan->envp);
    plan->execError = errno;
    _exit(127);
}

std::vector<char*> pointersTo(std::vector<std::string>& words) {
    std::vector<char*> pointers;
    for (std::string& word : words) {
        pointers.push_back(word.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

std::string failure(const std::string& what, int code) {
    return what + ": " + std::strerror(code);
}

}  // namespace

bool spawnHelper(const SpawnRequest& request, SpawnedHelper* spawned, std::string* error) {
    std::vector<std::string> arguments = request.arguments;
    std::vector<std::string> environment = request.environment;
    const std::vector<char*> argv = pointersTo(arguments);
    const std::vector<char*> envp = pointersTo(environment);
    const int opened = open("/dev/null", O_RDWR | O_CLOEXEC);
    const int devNull = opened < 0 ? -1 : fcntl(opened, F_DUPFD_CLOEXEC, kLowestHandedOver);
    if (opened >= 0) {
        close(opened);
    }
    if (devNull < 0) {
        *error = failure("/dev/null", errno);
        return false;
    }
    void* stack = mmap(nullptr, kChildStack, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (stack == MAP_FAILED) {
        close(devNull);
        *error = failure("the helper's start", errno);
        return false;
    }
    ChildPlan plan{request.program.c_str(),
                   argv.data(),
                   envp.data(),
                   request.memoryFd,
                   request.pipeRead,
                   devNull,
                   0};
    // No handler of the host's may run in the child while it shares the host's memory: the
    // child starts with every signal blocked and unblocks them once each is back to default.
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    int pidfd = -1;
    const pid_t pid = clone(&childMain, static_cast<char*>(stack) + kChildStack,
                            CLONE_VM | CLONE_VFORK | CLONE_PIDFD | SIGCHLD, &plan, &pidfd);
    const int cloneError = errno;
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    munmap(stack, kChildStack);
    close(devNull);
    if (pid < 0) {
        *error = failure("clone", cloneError);
        return false;
    }
    if (plan.execError != 0) {
        siginfo_t ended{};
        while (waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd), &ended, WEXITED) <
                   0 &&
               errno == EINTR) {
        }
        close(pidfd);
        *error = failure(request.program, plan.execError);
        return false;
    }
    spawned->pid = pid;
    spawned->pidfd = pidfd;
    return true;
}

}  // namespace bridge::plugin
