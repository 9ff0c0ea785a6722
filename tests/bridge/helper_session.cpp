/*
 * Drives one helper process from the test's side through a shared mapping and a pipe. The
 * constructor prepares both with a header in the starting state, spawn() hands them to the child,
 * and awaitStartup() polls that state until it changes. Each piece is then written into the
 * mapping and announced by the next sequence_ number, and runPiece() waits for the reply word to
 * reach that number before it copies the results out. exitStatus_ stays negative until the child
 * has been reaped, and the methods that signal or wait for it check that first.
 */
#include "tests/bridge/helper_session.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "bridge/shared/futex_word.h"

extern char** environ;

namespace bridge_test {

namespace {

// Long enough for a loaded machine, short enough that a hang fails the test rather than ctest.
constexpr auto kWait = std::chrono::seconds(20);

// The process id separates test processes running at once, the counter separates sessions within
// one.
std::string tempFileName() {
    static int made = 0;
    return (std::filesystem::temp_directory_path() /
            ("bridge-helper-stderr-" + std::to_string(getpid()) + "-" + std::to_string(made++)))
        .string();
}

// A helper killed by SIGKILL (9) gives 137, so a signal reads as a shell would report it.
int exitStatusOf(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

HelperSession::HelperSession() {
    memoryFd_ = memfd_create("bridge-helper-test", MFD_CLOEXEC);
    // An early return here or below leaves memory_ null; the methods that touch the header or the
    // period need it mapped.
    if (memoryFd_ < 0 || ftruncate(memoryFd_, sizeof(bridge::BridgeMemory)) != 0) {
        return;
    }
    void* mapped = mmap(nullptr, sizeof(bridge::BridgeMemory), PROT_READ | PROT_WRITE, MAP_SHARED,
                        memoryFd_, 0);
    if (mapped == MAP_FAILED) {
        return;
    }
    memory_ = static_cast<bridge::BridgeMemory*>(mapped);
    memory_->header.magic = bridge::kMemoryMagic;
    memory_->header.version = bridge::kMemoryVersion;
    memory_->header.size = sizeof(bridge::BridgeMemory);
    memory_->header.state = bridge::kHelperStarting;
    int ends[2];
    // Close-on-exec keeps the write end out of the helper, so closing pipeWrite_ here leaves no
    // writer and the helper's end reads end of file.
    if (pipe2(ends, O_CLOEXEC) == 0) {
        pipeRead_ = ends[0];
        pipeWrite_ = ends[1];
    }
    errorPath_ = tempFileName();
}

HelperSession::~HelperSession() {
    closeHostEnd();
    // Once reaped, the child's process id may belong to another process, so only an unreaped child
    // is killed.
    if (child_ > 0 && exitStatus_ < 0) {
        kill(child_, SIGKILL);
        int status = 0;
        waitpid(child_, &status, 0);
    }
    if (memory_ != nullptr) {
        munmap(memory_, sizeof(bridge::BridgeMemory));
    }
    for (int fd : {memoryFd_, pipeRead_}) {
        if (fd >= 0) {
            close(fd);
        }
    }
    std::remove(errorPath_.c_str());
}

bool HelperSession::spawn(const std::vector<std::string>& arguments, bool withDescriptors) {
    std::vector<std::string> words = {HELPER_PROGRAM};
    words.insert(words.end(), arguments.begin(), arguments.end());
    // The pointers lead into the strings of words, which must neither change nor go before
    // posix_spawn() has returned.
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (withDescriptors) {
        // The duplicates at 3 and 4 lose the close-on-exec flag and so stay open in the helper.
        posix_spawn_file_actions_adddup2(&actions, memoryFd_, 3);
        posix_spawn_file_actions_adddup2(&actions, pipeRead_, 4);
    }
    posix_spawn_file_actions_addopen(&actions, 2, errorPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    const int failed =
        posix_spawn(&child_, HELPER_PROGRAM, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn() returns its error rather than setting errno, and may leave child_ undefined;
    // -1 keeps the later guards from signalling or waiting for a stray id.
    if (failed != 0) {
        child_ = -1;
        return false;
    }
    return true;
}

uint32_t HelperSession::awaitStartup() {
    if (child_ <= 0) {
        return memory_->header.state;
    }
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    for (;;) {
        const uint32_t state = __atomic_load_n(&memory_->header.state, __ATOMIC_ACQUIRE);
        if (state != bridge::kHelperStarting) {
            return state;
        }
        int status = 0;
        // A helper that ends during startup is reaped here, and its status is kept for
        // awaitExit(), which could not collect it a second time.
        if (exitStatus_ < 0 && waitpid(child_, &status, WNOHANG) == child_) {
            exitStatus_ = exitStatusOf(status);
        }
        if (exitStatus_ >= 0 || std::chrono::steady_clock::now() > deadline) {
            // Read again because the helper may have stored its final state after the load above
            // and before it exited.
            return __atomic_load_n(&memory_->header.state, __ATOMIC_ACQUIRE);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

int HelperSession::awaitExit() {
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    while (exitStatus_ < 0 && child_ > 0) {
        int status = 0;
        if (waitpid(child_, &status, WNOHANG) == child_) {
            exitStatus_ = exitStatusOf(status);
            break;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            // The timeout itself is reported once as -1; exitStatus_ keeps the real status,
            // usually 137, so a later call returns that.
            kill(child_, SIGKILL);
            waitpid(child_, &status, 0);
            exitStatus_ = exitStatusOf(status);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return exitStatus_;
}

std::string HelperSession::errorText() const {
    std::ifstream in(errorPath_, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string HelperSession::headerMessage() const {
    const char* message = memory_->header.message;
    // Bounded by the array, as a message that fills it has no terminator.
    return std::string(message, strnlen(message, sizeof memory_->header.message));
}

void HelperSession::sendPiece(uint32_t frames, const std::vector<PieceEvent>& events,
                              const std::vector<float>& controls) {
    bridge::BridgePeriod& period = memory_->period;
    period.frames = frames;
    // A count past the room is the plug-in's to send; only the room is written.
    period.inCount = static_cast<uint32_t>(events.size());
    for (size_t e = 0; e < events.size() && e < bridge::kMaxEvents; ++e) {
        bridge::BridgeEvent& in = period.in[e];
        in = {events[e].frame, events[e].port, static_cast<uint32_t>(events[e].bytes.size()), {}};
        // The event keeps its full length but at most four bytes: a message of six arrives with
        // length 6 and its first four bytes, while a shorter one is padded with zeros.
        for (size_t b = 0; b < events[e].bytes.size() && b < 4; ++b) {
            in.bytes[b] = events[e].bytes[b];
        }
    }
    // The caller must not pass more controls than the period has room for; with fewer, the rest
    // keep the values of the piece before.
    for (size_t k = 0; k < controls.size(); ++k) {
        period.controls[k] = controls[k];
    }
    // Comes last, because the helper may read the period as soon as the number shows. The first
    // piece is number 1.
    bridge::publish(&memory_->request, ++sequence_);
}

bool HelperSession::runPiece(uint32_t frames, const std::vector<PieceEvent>& events,
                             const std::vector<float>& controls, PieceOutput* output) {
    const uint32_t before = __atomic_load_n(&memory_->reply.value, __ATOMIC_ACQUIRE);
    sendPiece(frames, events, controls);
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    const timespec slice{0, 50 * 1000 * 1000};
    uint32_t seen = before;
    // Only this piece's own number ends the wait: after piece 4 timed out, its late reply does not
    // pass for the answer to piece 5.
    while (seen != sequence_) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        // Waits in slices of 50 ms so that the deadline is checked even when no reply comes.
        bridge::awaitChange(&memory_->reply, seen, 100, &slice);
        seen = __atomic_load_n(&memory_->reply.value, __ATOMIC_ACQUIRE);
    }
    // More frames than a block holds can be requested, but only a block's worth of samples is
    // there to copy.
    const uint32_t written = frames > bridge::kBlockFrames ? bridge::kBlockFrames : frames;
    output->signals.assign(memory_->header.signalOutputs, {});
    for (uint32_t o = 0; o < memory_->header.signalOutputs; ++o) {
        output->signals[o].assign(memory_->outputs[o], memory_->outputs[o] + written);
    }
    const bridge::BridgePeriod& period = memory_->period;
    output->events.assign(period.out, period.out + period.outCount);
    return true;
}

void HelperSession::interrupt() {
    if (child_ > 0 && exitStatus_ < 0) {
        kill(child_, SIGINT);
    }
}

void HelperSession::closeHostEnd() {
    // May be called early by a test and again by the destructor; the -1 prevents closing a
    // descriptor number that has since been reused.
    if (pipeWrite_ >= 0) {
        close(pipeWrite_);
        pipeWrite_ = -1;
    }
}

}  // namespace bridge_test
