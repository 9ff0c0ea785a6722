#include "tools/modhost/process/forked_child.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace modhost {

namespace {

// Waits for the child; false when it is still running once `expired` says its time is up. The
// child holds the pipe's other end, so the pipe closes the moment it ends; short waits at first,
// as most children end within milliseconds.
bool waitForChild(pid_t child, int watchEnd, const std::function<bool()>& expired, int* status) {
    struct pollfd watch = {watchEnd, POLLIN, 0};
    int pause = 1;
    for (;;) {
        if (waitpid(child, status, WNOHANG) == child) {
            return true;
        }
        if (expired()) {
            return false;
        }
        // After the pipe has closed (a module may close descriptors itself), poll returns at
        // once: it is a plain wait then.
        const int ready = poll(&watch, watch.fd >= 0 ? 1 : 0, pause);
        if (ready > 0 && (watch.revents & (POLLHUP | POLLERR | POLLNVAL | POLLIN)) != 0) {
            watch.fd = -1;
        }
        pause = std::min(pause * 2, 20);
    }
}

// Past its time: SIGTERM first, which a command that writes files takes to remove what it left
// half written, then SIGKILL for a child that has not ended within a second.
void stopChild(pid_t child, int* status) {
    kill(child, SIGTERM);
    for (int step = 0; step < 100; ++step) {
        if (waitpid(child, status, WNOHANG) == child) {
            return;
        }
        usleep(10000);
    }
    kill(child, SIGKILL);
    waitpid(child, status, 0);
}

}  // namespace

ChildEnding runInChild(const std::function<int()>& body, const std::function<void(pid_t)>& started,
                       const std::function<bool()>& expired) {
    ChildEnding ending;
    int watch[2];
    if (pipe(watch) != 0) {
        ending.failure = "cannot make a pipe";
        return ending;
    }
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) {
        close(watch[0]);
        close(watch[1]);
        ending.failure = "cannot fork";
        return ending;
    }
    if (child == 0) {
        close(watch[0]);
        const int code = body();
        std::fflush(nullptr);
        _exit(code);
    }
    close(watch[1]);
    started(child);
    int status = 0;
    if (!waitForChild(child, watch[0], expired, &status)) {
        stopChild(child, &status);
        ending.timedOut = true;
    }
    close(watch[0]);
    if (WIFSIGNALED(status)) {
        ending.signal = WTERMSIG(status);
    } else if (WIFEXITED(status)) {
        ending.exitCode = WEXITSTATUS(status);
    }
    return ending;
}

}  // namespace modhost
