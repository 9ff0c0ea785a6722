#include "tools/modhost/live/stop_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace modhost::live {

namespace {

volatile sig_atomic_t firstSignal = 0;
// The pipe's ends: the handler writes, the main thread polls the other end.
int wakeRead = -1;
int wakeWrite = -1;
// Standard error as it was at the start: JackSession points fd 2 elsewhere during its calls.
int lineFile = STDERR_FILENO;

void onStopSignal(int signal) {
    if (firstSignal == 0) {
        firstSignal = signal;
        const char byte = 1;
        ssize_t written = write(wakeWrite, &byte, 1);
        (void)written;
        return;
    }
    // The first one is being handled, maybe in a call the server does not answer.
    static const char line[] = "modhost live: stopped at once by a second signal\n";
    ssize_t written = write(lineFile, line, sizeof line - 1);
    (void)written;
    _exit(128 + signal);
}

}  // namespace

void catchStopSignals() {
    lineFile = dup(STDERR_FILENO);
    int ends[2];
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
        wakeRead = ends[0];
        wakeWrite = ends[1];
    }
    struct sigaction action {};
    action.sa_handler = &onStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

int stopSignal() {
    return firstSignal;
}

int stopSignalDescriptor() {
    return wakeRead;
}

}  // namespace modhost::live
