#include "tools/modhost/interruption.h"

#include <signal.h>

#include <csignal>

namespace modhost {

namespace {

volatile std::sig_atomic_t interruptSeen = 0;

void noteInterrupt(int) {
    interruptSeen = 1;
#if defined(_WIN32)
    // The C library there takes the handler back after each signal.
    std::signal(SIGINT, &noteInterrupt);
#endif
}

}  // namespace

void catchInterrupts() {
#if defined(_WIN32)
    std::signal(SIGINT, &noteInterrupt);
#else
    // No SA_RESTART: a blocking open or write returns EINTR, so that a wait for a reader ends.
    struct sigaction interrupt {};
    interrupt.sa_handler = &noteInterrupt;
    sigemptyset(&interrupt.sa_mask);
    sigaction(SIGINT, &interrupt, nullptr);
    signal(SIGPIPE, SIG_IGN);
#endif
}

bool interrupted() {
    return interruptSeen != 0;
}

}  // namespace modhost
