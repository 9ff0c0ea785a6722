// The guarded run on POSIX: the command runs in a forked child.
#include <signal.h>
#include <sys/mman.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "tools/modhost/process/forked_child.h"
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
    struct sigaction before {};
    sigaction(SIGINT, nullptr, &before);
    GuardTimer timer(timeoutSeconds);
    const ChildEnding ending = runInChild(
        [&] {
            setActiveGuardNote(note);
            const int code = command(argc, argv);
            noteCommandFinished();
            return code;
        },
        [&](pid_t child) {
            // The child decides how an interrupt ends it. Started with interrupts ignored, both
            // ignore them.
            runningChild = child;
            interrupts = 0;
            if (before.sa_handler != SIG_IGN) {
                struct sigaction interrupt {};
                interrupt.sa_sigaction = &passInterrupt;
                interrupt.sa_flags = SA_SIGINFO;
                sigemptyset(&interrupt.sa_mask);
                sigaction(SIGINT, &interrupt, nullptr);
            }
        },
        [&] { return timer.expired(*note); });
    int code;
    if (ending.failure != nullptr) {
        std::fprintf(stderr, "modhost %s: cannot start a child process\n", name);
        code = 2;
    } else if (ending.timedOut) {
        code = reportHang(name, *note, timeoutSeconds, "stopped with " + signalText(SIGKILL));
    } else if (ending.signal == SIGINT && interrupts > 0) {
        std::fprintf(stderr, "modhost %s: interrupted\n", name);
        code = kInterruptedExit;
    } else if (ending.signal != 0) {
        code = reportCrash(name, *note, "crashed with " + signalText(ending.signal));
    } else {
        code = reportEnding(name, *note, ending.exitCode);
    }
    sigaction(SIGINT, &before, nullptr);
    runningChild = 0;
    munmap(shared, sizeof(GuardNote));
    return code;
}

}  // namespace modhost
