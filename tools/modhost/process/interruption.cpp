#include "tools/modhost/process/interruption.h"

#include <signal.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tools/modhost/process/guarded_run.h"

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace modhost {

namespace {

// What the signal handler reads: fixed storage, written before it is marked in use.
struct Temporary {
    volatile std::sig_atomic_t used;
    char path[1024];
};
Temporary temporaries[8];

volatile std::sig_atomic_t interruptSeen = 0;
char endLine[128] = "modhost: interrupted\n";

void removeTemporaries() {
    for (Temporary& temporary : temporaries) {
        if (temporary.used != 0) {
#if defined(_WIN32)
            std::remove(temporary.path);
#else
            unlink(temporary.path);
#endif
        }
    }
}

void endAtOnce() {
    removeTemporaries();
#if defined(_WIN32)
    _write(2, endLine, static_cast<unsigned>(std::strlen(endLine)));
#else
    const ssize_t ignored = write(STDERR_FILENO, endLine, std::strlen(endLine));
    (void)ignored;
#endif
    // An end the command chose, not one of the module's.
    noteCommandFinished();
    _exit(kInterruptedExit);
}

void noteInterrupt(int) {
    if (interruptSeen != 0) {
        endAtOnce();
    }
    interruptSeen = 1;
#if defined(_WIN32)
    // The C library there takes the handler back after each signal.
    std::signal(SIGINT, &noteInterrupt);
#endif
}

#if !defined(_WIN32)
// The guard's word that the time limit is up: what is half written goes, and the guard, which
// stops the process for good right after, reports the hang.
void endAtTimeLimit(int) {
    removeTemporaries();
    _exit(kInterruptedExit);
}
#endif

}  // namespace

void catchInterrupts(const char* command) {
    std::snprintf(endLine, sizeof endLine, "modhost %s: interrupted again: stopped at once\n",
                  command);
#if defined(_WIN32)
    std::signal(SIGINT, &noteInterrupt);
#else
    // No SA_RESTART: a blocking open or write returns EINTR, so that a wait for a reader ends.
    struct sigaction interrupt {};
    interrupt.sa_handler = &noteInterrupt;
    sigemptyset(&interrupt.sa_mask);
    sigaction(SIGINT, &interrupt, nullptr);
    struct sigaction timeLimit {};
    timeLimit.sa_handler = &endAtTimeLimit;
    sigemptyset(&timeLimit.sa_mask);
    sigaction(SIGTERM, &timeLimit, nullptr);
    signal(SIGPIPE, SIG_IGN);
#endif
}

bool interrupted() {
    return interruptSeen != 0;
}

void removeOnSecondInterrupt(const std::string& path) {
    if (path.size() >= sizeof temporaries[0].path) {
        return;
    }
    for (Temporary& temporary : temporaries) {
        if (temporary.used == 0) {
            std::memcpy(temporary.path, path.c_str(), path.size() + 1);
            temporary.used = 1;
            return;
        }
    }
}

void forgetOnSecondInterrupt(const std::string& path) {
    for (Temporary& temporary : temporaries) {
        if (temporary.used != 0 && path == temporary.path) {
            temporary.used = 0;
        }
    }
}

}  // namespace modhost
