// The guarded run on POSIX: the command runs in a forked child.
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "tools/modhost/process/guarded_run.h"

namespace modhost {

namespace {

using Clock = std::chrono::steady_clock;

Clock::duration durationOf(double seconds) {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

std::string signalText(int signal) {
    return "signal " + std::to_string(signal) + " (" + strsignal(signal) + ")";
}

// Waits for the child; false when it is still running past its time: loading may take
// kLoadSeconds, the command's own work `timeoutSeconds` from the moment the library loaded.
bool waitForChild(pid_t child, const GuardNote& note, double timeoutSeconds, int* status) {
    const Clock::time_point start = Clock::now();
    Clock::time_point loadedAt{};
    bool loaded = false;
    int pause = 1;
    for (;;) {
        if (waitpid(child, status, WNOHANG) == child) {
            return true;
        }
        const Clock::time_point now = Clock::now();
        if (!loaded && note.state >= GuardNote::loaded) {
            loaded = true;
            loadedAt = now;
        }
        const Clock::time_point deadline =
            loaded ? loadedAt + durationOf(timeoutSeconds)
                   : start + durationOf(std::max(timeoutSeconds, kLoadSeconds));
        if (now >= deadline) {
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
    int status = 0;
    int code;
    if (!waitForChild(child, *note, timeoutSeconds, &status)) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        code = reportHang(name, *note, timeoutSeconds, "stopped with " + signalText(SIGKILL));
    } else if (WIFSIGNALED(status)) {
        code = reportCrash(name, *note, "crashed with " + signalText(WTERMSIG(status)));
    } else {
        code = WIFEXITED(status) ? reportEnding(name, *note, WEXITSTATUS(status)) : 1;
    }
    munmap(shared, sizeof(GuardNote));
    return code;
}

}  // namespace modhost
