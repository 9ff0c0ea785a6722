/*
 * Starts a program with its standard input held by the test and its output going to files that can
 * be read while it runs. When output goes to a pseudo-terminal, a thread copies it into the same
 * file, so reading works alike in both modes. The process id is shared state: whichever method
 * reaps the child sets it to -1, and the others take that to mean there is nothing left to signal
 * or wait for.
 */
#include "tests/support/jack/console_child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "tests/support/child_process.h"

namespace jack_test {

namespace {

// Generous: these bound a hang on a loaded machine, they time nothing.
constexpr int kPatienceMilliseconds = 30000;
constexpr int kStepMilliseconds = 20;

// For example, exit(3) gives 3 and an end by SIGKILL, signal 9, gives 137.
int exitCodeOf(int status) {
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

}  // namespace

ConsoleChild::~ConsoleChild() {
    // The end of its input stops it as a person would; a child that hangs is killed.
    closeInput();
    // Up to 250 polls of 20 ms, five seconds in all, before the child is killed.
    for (int waited = 0; pid_ > 0 && waited < 5000; waited += kStepMilliseconds) {
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(kStepMilliseconds));
        }
    }
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    // The copier has to be joined before outputMaster_ is closed, since it polls and reads that
    // descriptor. It sees the flag within about 50 ms, the length of its poll.
    if (copier_.joinable()) {
        stopCopying_.store(true);
        copier_.join();
    }
    if (outputMaster_ >= 0) {
        close(outputMaster_);
    }
    unlink(outPath_.c_str());
    unlink(errPath_.c_str());
}

bool ConsoleChild::start(const std::string& program, const std::vector<std::string>& arguments,
                         const std::vector<std::string>& environment) {
    // The process id separates test processes running at once, and the counter separates several
    // children of one process.
    static int children = 0;
    const std::string stem =
        "/tmp/modhost_console_child_" + std::to_string(getpid()) + "_" + std::to_string(++children);
    outPath_ = stem + ".out";
    errPath_ = stem + ".err";
    // The child's end first, the test's second.
    int ends[2];
    if (terminal_) {
        ends[1] = posix_openpt(O_RDWR | O_NOCTTY);
        if (ends[1] < 0 || grantpt(ends[1]) != 0 || unlockpt(ends[1]) != 0) {
            return false;
        }
        // O_NOCTTY keeps the pseudo-terminal from becoming the test process's controlling
        // terminal.
        ends[0] = open(ptsname(ends[1]), O_RDWR | O_NOCTTY);
    } else if (pipe(ends) != 0) {
        return false;
    }
    const int output = openOutput();
    if (output < 0) {
        return false;
    }
    pid_ = fork();
    if (pid_ == 0) {
        // Has the kernel kill the child when its parent goes, so a test that crashes leaves no
        // program behind.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        dup2(ends[0], STDIN_FILENO);
        // If the child kept this copy of the writing end, its input would never reach an end when
        // the test closes its own.
        close(ends[1]);
        dup2(output, STDOUT_FILENO);
        dup2(open(errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), STDERR_FILENO);
        for (const std::string& entry : environment) {
            // putenv keeps the pointer and does not copy, which works here because `environment`
            // outlives the call to execv.
            putenv(const_cast<char*>(entry.c_str()));
        }
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& argument : arguments) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    // The parent gives up the child's ends. With the terminal closed here, the child's exit can
    // remove its last writer, which is what ends copyOutput.
    close(ends[0]);
    close(output);
    input_ = ends[1];
    if (outputMaster_ >= 0) {
        // Started after the fork, so the child is never forked with this copier running.
        copier_ = std::thread([this] { copyOutput(); });
    }
    // True means only that the fork worked; a program that could not be run shows later as exit
    // code 127.
    return pid_ > 0;
}

int ConsoleChild::openOutput() {
    const int file = open(outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (!outputTerminal_ || file < 0) {
        return file;
    }
    // Opening it has created and emptied the file, so out() finds one at once; the copier opens it
    // again to append.
    close(file);
    outputMaster_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (outputMaster_ < 0 || grantpt(outputMaster_) != 0 || unlockpt(outputMaster_) != 0) {
        return -1;
    }
    const int terminal = open(ptsname(outputMaster_), O_RDWR | O_NOCTTY | O_CLOEXEC);
    // Its lines as printed, without the terminal's carriage returns.
    termios settings{};
    if (terminal >= 0 && tcgetattr(terminal, &settings) == 0) {
        settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);
        tcsetattr(terminal, TCSANOW, &settings);
    }
    return terminal;
}

// Until the terminal's last writer has gone (a read fails) or the child is done with.
void ConsoleChild::copyOutput() {
    const int file = open(outPath_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    char bytes[4096];
    while (!stopCopying_.load()) {
        pollfd ready{outputMaster_, POLLIN, 0};
        // A timeout or an interrupted poll goes round again, which is how the stop flag gets
        // looked at while the child is silent.
        if (poll(&ready, 1, 50) <= 0) {
            continue;
        }
        const ssize_t count = read(outputMaster_, bytes, sizeof bytes);
        if (count <= 0) {
            break;
        }
        if (write(file, bytes, static_cast<size_t>(count)) != count) {
            break;
        }
    }
    close(file);
}

bool ConsoleChild::waitForOutput(const std::string& text) {
    for (int waited = 0; waited < kPatienceMilliseconds; waited += kStepMilliseconds) {
        if (out().find(text) != std::string::npos) {
            return true;
        }
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            // The child can be reaped only once, so its exit code is kept here for a later wait().
            // The file is then searched again, for text written between the last look and the end.
            exitCode_ = exitCodeOf(status);
            return out().find(text) != std::string::npos;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kStepMilliseconds));
    }
    return false;
}

void ConsoleChild::sendText(const std::string& text) {
    // A child that has gone shows as a failed write, not as the end of the test process.
    ::signal(SIGPIPE, SIG_IGN);
    size_t sent = 0;
    while (input_ >= 0 && sent < text.size()) {
        const ssize_t count = write(input_, text.data() + sent, text.size() - sent);
        if (count < 0 && errno != EINTR) {
            closeInput();
        }
        // A write may take only part of the text, so the loop goes on from what was sent. An
        // interrupted write adds 0 and is tried again; another error closes the input, which ends
        // the loop.
        sent += count > 0 ? static_cast<size_t>(count) : 0;
    }
}

void ConsoleChild::signal(int signal) {
    // The check matters: kill with -1 would signal every process that the user may signal.
    if (pid_ > 0) {
        kill(pid_, signal);
    }
}

void ConsoleChild::closeInput() {
    if (input_ >= 0) {
        close(input_);
        input_ = -1;
    }
}

int ConsoleChild::wait() {
    // Reached when waitForOutput has already reaped the child; the code it stored is returned.
    if (pid_ <= 0) {
        return exitCode_;
    }
    for (int waited = 0; pid_ > 0 && waited < kPatienceMilliseconds; waited += kStepMilliseconds) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return exitCodeOf(status);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kStepMilliseconds));
    }
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    return -1;
}

std::string ConsoleChild::out() const {
    return test_support::readFile(outPath_);
}

std::string ConsoleChild::err() const {
    return test_support::readFile(errPath_);
}

}  // namespace jack_test
