/*
 * Starts the 32-bit echo on freshly made shared memory and later ends it, collecting what it
 * printed. Starting goes in a fixed order: the memory and its header, the process with that memory
 * as fd 3 and a pipe as its stdout, then a wait for the ready state. A failure at any step
 * releases whatever exists by then. Stopping sends a piece of 0 frames, reads the pipe to its end
 * and reaps the process.
 */
#include "bench/bridge64/echo_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

#include "bridge/shared/futex_word.h"

extern char** environ;

namespace bridgebench {

namespace {

bool makeMemory(EchoProcess* echo, std::string* error) {
    echo->memory = memfd_create("bridge-bench", MFD_CLOEXEC);
    if (echo->memory < 0 || ftruncate(echo->memory, sizeof(bridge::BridgeMemory)) != 0) {
        *error = std::string("cannot make the shared memory: ") + std::strerror(errno);
        return false;
    }
    void* memory = mmap(nullptr, sizeof(bridge::BridgeMemory), PROT_READ | PROT_WRITE, MAP_SHARED,
                        echo->memory, 0);
    if (memory == MAP_FAILED) {
        *error = std::string("cannot map the shared memory: ") + std::strerror(errno);
        return false;
    }
    mlock(memory, sizeof(bridge::BridgeMemory));
    echo->shared = static_cast<bridge::BridgeMemory*>(memory);
    // Filled in before the spawn, because the echo checks these three fields as soon as it has
    // mapped the memory and exits if one differs.
    echo->shared->header.magic = bridge::kMemoryMagic;
    echo->shared->header.version = bridge::kMemoryVersion;
    echo->shared->header.size = sizeof(bridge::BridgeMemory);
    return true;
}

bool spawn(const std::string& program, const std::vector<std::string>& arguments, EchoProcess* echo,
           std::string* error) {
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        *error = std::string("cannot make a pipe: ") + std::strerror(errno);
        return false;
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Both originals are close-on-exec; the duplicates at 3 and 1 are what the echo keeps.
    posix_spawn_file_actions_adddup2(&actions, echo->memory, 3);
    posix_spawn_file_actions_adddup2(&actions, report[1], 1);
    const int result =
        posix_spawn(&echo->pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The echo must hold the only write end, or the read loop in stopEcho would never see end of
    // file.
    close(report[1]);
    echo->report = report[0];
    if (result != 0) {
        // Marks that there is no process, so that release signals none.
        echo->pid = -1;
        *error = "cannot start " + program + ": " + std::strerror(result);
        return false;
    }
    return true;
}

bool awaitReady(EchoProcess* echo, std::string* error) {
    // 10000 sleeps of 1 ms make the 10 s.
    for (int tenth = 0; tenth < 10000; ++tenth) {
        const uint32_t state = __atomic_load_n(&echo->shared->header.state, __ATOMIC_ACQUIRE);
        if (state == bridge::kHelperReady) {
            return true;
        }
        int status = 0;
        // An echo that exits before it can map the memory sets no state, so its exit is looked for
        // as well.
        if (state == bridge::kHelperFailed || waitpid(echo->pid, &status, WNOHANG) == echo->pid) {
            *error = std::string("the echo failed: ") + echo->shared->header.message;
            return false;
        }
        usleep(1000);
    }
    *error = "the echo was not ready within 10 s";
    return false;
}

// Copes with a partly built echo: each resource is tested first and marked as gone once freed. The
// pid test matters because kill with -1 would signal every process it may.
void release(EchoProcess* echo) {
    if (echo->pid > 0) {
        kill(echo->pid, SIGKILL);
        waitpid(echo->pid, nullptr, 0);
        echo->pid = -1;
    }
    if (echo->report >= 0) {
        close(echo->report);
        echo->report = -1;
    }
    if (echo->shared != nullptr) {
        munmap(echo->shared, sizeof(bridge::BridgeMemory));
        echo->shared = nullptr;
    }
    if (echo->memory >= 0) {
        close(echo->memory);
        echo->memory = -1;
    }
}

}  // namespace

bool startEcho(const std::string& program, const std::vector<std::string>& arguments,
               EchoProcess* echo, std::string* error) {
    if (!makeMemory(echo, error) || !spawn(program, arguments, echo, error) ||
        !awaitReady(echo, error)) {
        release(echo);
        return false;
    }
    return true;
}

std::string stopEcho(EchoProcess* echo) {
    bridge::BridgeMemory* shared = echo->shared;
    shared->period.frames = 0;
    // Read before the request goes out; taken afterwards, it could already be the answer, and the
    // wait would then look for a change that had happened.
    const uint32_t seen = shared->reply.value;
    bridge::publish(&shared->request, shared->request.value + 1);
    const timespec limit{5, 0};
    if (!bridge::awaitChange(&shared->reply, seen, 0, &limit)) {
        kill(echo->pid, SIGKILL);
    }
    std::string text;
    char buffer[4096];
    // The echo prints its work lines after it replies, so this reads until it closes the pipe by
    // exiting. Waiting for the exit first could block both sides on a full pipe.
    for (ssize_t got; (got = read(echo->report, buffer, sizeof(buffer))) > 0;) {
        text.append(buffer, static_cast<size_t>(got));
    }
    waitpid(echo->pid, nullptr, 0);
    // Already reaped, so release must not signal this pid again.
    echo->pid = -1;
    release(echo);
    return text;
}

}  // namespace bridgebench
