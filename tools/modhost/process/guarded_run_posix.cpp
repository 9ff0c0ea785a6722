// The guarded run on POSIX: the command runs in a forked child.
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "tools/modhost/process/guarded_run.h"

namespace modhost {

namespace {

// The child being waited for, to which an interrupt sent to modhost alone is passed on. One from
// the terminal (Ctrl-C) reaches the child itself, as the whole foreground group gets it.
volatile pid_t runningChild = 0;
volatile sig_atomic_t interrupts = 0;

void passInterrupt(int, siginfo_t* info, void*) {
    interrupts = interrupts + 1;
    if (runningChild > 0 && info != nullptr && info->si_code <= 0) {
        kill(runningChild, SIGINT);
    }
}

std::string signalText(int signal) {
    return "signal " + std::to_string(signal) + " (" + strsignal(signal) + ")";
}

// Waits for the child; false when it is still running past its time (see GuardTimer).
bool waitForChild(pid_t child, const GuardNote& note, double timeoutSeconds, int* status) {
    GuardTimer timer(timeoutSeconds);
    int pause = 1;
    for (;;) {
        if (waitpid(child, status, WNOHANG) == child) {
            return true;
        }
        if (timer.expired(note)) {
            return false;
        }
        // Short waits at first: most commands end within milliseconds.
        usleep(static_cast<useconds_t>(pause) * 1000);
        pause = std::min(pause * 2, 20);
    }
}

}  // namespace

int runGuarded(const char* name, CommandFunction command, int argc, char** argv,
               double timeoutSeconds) {
    void* shared =
        mmap(nullptr, sizeof(GuardNote), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) {
        std::fprintf(stderr, "modhost %s: cannot share memory with a child process\n", name);
        return 2;
    }
    auto* note = new (shared) GuardNote{};
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) {
        std::fprintf(stderr, "modhost %s: cannot start a child process\n", name);
        return 2;
    }
    if (child == 0) {
        setActiveGuardNote(note);
        const int code = command(argc, argv);
        noteCommandFinished();
        std::fflush(nullptr);
        _exit(code);
    }
    // The child decides how an interrupt ends it. Started with interrupts ignored, both ignore
    // them.
    runningChild = child;
    interrupts = 0;
    struct sigaction before {};
    sigaction(SIGINT, nullptr, &before);
    if (before.sa_handler != SIG_IGN) {
        struct sigaction interrupt {};
        interrupt.sa_sigaction = &passInterrupt;
        interrupt.sa_flags = SA_SIGINFO;
        sigemptyset(&interrupt.sa_mask);
        sigaction(SIGINT, &interrupt, nullptr);
    }
    int status = 0;
    int code;
    if (!waitForChild(child, *note, timeoutSeconds, &status)) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        code = reportHang(name, *note, timeoutSeconds, "stopped with " + signalText(SIGKILL));
    } else if (WIFSIGNALED(status) && WTERMSIG(status) == SIGINT && interrupts > 0) {
        std::fprintf(stderr, "modhost %s: interrupted\n", name);
        code = kInterruptedExit;
    } else if (WIFSIGNALED(status)) {
        code = reportCrash(name, *note, "crashed with " + signalText(WTERMSIG(status)));
    } else {
        code = WIFEXITED(status) ? reportEnding(name, *note, WEXITSTATUS(status)) : 1;
    }
    sigaction(SIGINT, &before, nullptr);
    runningChild = 0;
    munmap(shared, sizeof(GuardNote));
    return code;
}

}  // namespace modhost
