#include "bridge/helper/crash_report.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace bridge {

namespace {

// Written before the handlers are set; the handler only reads them.
BridgeMemory* reported = nullptr;
char libraryName[256];
volatile sig_atomic_t phase = 0;
// The handler's own stack: a module that overflows its stack leaves none to run on.
alignas(16) char handlerStack[64 * 1024];

const char* signalName(int signal) {
    switch (signal) {
        case SIGSEGV:
            return "SIGSEGV";
        case SIGBUS:
            return "SIGBUS";
        case SIGILL:
            return "SIGILL";
        case SIGFPE:
            return "SIGFPE";
        case SIGABRT:
            return "SIGABRT";
        default:
            return "a signal";
    }
}

// Appends `text` at `*length`, within `room` (the NUL kept); async-signal-safe.
void append(char* buffer, size_t room, size_t* length, const char* text) {
    for (; *text != '\0' && *length + 1 < room; ++text) {
        buffer[(*length)++] = *text;
    }
    buffer[*length] = '\0';
}

void onCrash(int signal) {
    char line[sizeof reported->header.message + 32];
    size_t length = 0;
    append(line, sizeof line, &length, "modhost-lv2-helper: ");
    const size_t start = length;
    append(line, sizeof line, &length, libraryName);
    append(line, sizeof line, &length, ": the module crashed (");
    append(line, sizeof line, &length, signalName(signal));
    append(line, sizeof line, &length, phase == 0 ? ") while it was opened" : ") while playing");
    size_t message = length - start;
    message =
        message < sizeof reported->header.message ? message : sizeof reported->header.message - 1;
    std::memcpy(reported->header.message, line + start, message);
    reported->header.message[message] = '\0';
    __atomic_store_n(&reported->header.state, static_cast<uint32_t>(kHelperFailed),
                     __ATOMIC_RELEASE);
    append(line, sizeof line, &length, "\n");
    const ssize_t ignored = write(STDERR_FILENO, line, length);
    (void)ignored;
    // The handler was reset: the signal, raised again, ends the process once this returns.
    raise(signal);
}

}  // namespace

void reportCrashes(BridgeMemory* memory, const std::string& library) {
    reported = memory;
    const size_t length = std::min(library.size(), sizeof libraryName - 1);
    std::memcpy(libraryName, library.data(), length);
    libraryName[length] = '\0';
    stack_t stack{};
    stack.ss_sp = handlerStack;
    stack.ss_size = sizeof handlerStack;
    sigaltstack(&stack, nullptr);
    struct sigaction action {};
    action.sa_handler = onCrash;
    action.sa_flags = SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) {
        sigaction(signal, &action, nullptr);
    }
}

void setCrashPhase(CrashPhase now) {
    phase = now == CrashPhase::opening ? 0 : 1;
}

}  // namespace bridge
