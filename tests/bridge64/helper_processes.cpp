/*
 * Looks at helper processes from outside. Process facts come from /proc/PID/stat through
 * readStat(), counters from the helper's shared memory through readHelperMemory().
 * runningHelpers() finds the pids that the other functions take. Nothing is cached: the two
 * waiting functions repeat fresh reads until the wanted state shows or their attempts run out.
 */
#include "tests/bridge64/helper_processes.h"

#include <dirent.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "bridge/shared/bridge_memory.h"
#include "tests/support/helper_memory.h"

namespace probe {

namespace {

// /proc/PID/stat: "pid (comm) state ppid ...".
bool readStat(pid_t pid, std::string* name, char* state, pid_t* parent) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(in, text)) {
        return false;
    }
    const size_t open = text.find('(');
    // The name may itself hold spaces and parentheses, so its end is the last ')'. In "42 (my (x)
    // app) S 7" open is 3 and close is 14, which gives "my (x) app".
    const size_t close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos) {
        return false;
    }
    *name = text.substr(open + 1, close - open - 1);
    // Skips the ')' and the space after it, so that the state letter is read first, then the
    // parent's pid.
    std::istringstream rest(text.substr(close + 2));
    rest >> *state >> *parent;
    return true;
}

}  // namespace

std::vector<pid_t> runningHelpers() {
    std::vector<pid_t> helpers;
    DIR* proc = opendir("/proc");
    while (const dirent* entry = readdir(proc)) {
        // Entries that are not numbers, such as "self", become 0 and fail the pid > 0 test below.
        const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
        std::string name;
        char state = 0;
        pid_t parent = 0;
        // The kernel keeps 15 bytes of the name.
        if (pid > 0 && readStat(pid, &name, &state, &parent) && parent == getpid() &&
            state != 'Z' && name == std::string("modhost-lv2-helper").substr(0, 15)) {
            helpers.push_back(pid);
        }
    }
    closedir(proc);
    return helpers;
}

uint32_t requestsOf(pid_t helper) {
    uint32_t requests = 0;
    const size_t at = offsetof(bridge::BridgeMemory, request) + offsetof(bridge::FutexWord, value);
    // A failed read gives 0 too, so 0 alone does not show that nothing was asked.
    return test_support::readHelperMemory(helper, at, &requests, sizeof requests) ? requests : 0;
}

uint32_t repliesOf(pid_t helper) {
    uint32_t replies = 0;
    const size_t at = offsetof(bridge::BridgeMemory, reply) + offsetof(bridge::FutexWord, value);
    return test_support::readHelperMemory(helper, at, &replies, sizeof replies) ? replies : 0;
}

bool awaitAnswered(pid_t helper) {
    for (int attempt = 0; attempt < 20000; ++attempt) {
        if (repliesOf(helper) == requestsOf(helper)) {
            return true;
        }
        // One millisecond a step: 20000 attempts wait for at least 20 seconds.
        const timespec step{0, 1000000};
        nanosleep(&step, nullptr);
    }
    return false;
}

uint32_t missedPiecesOf(pid_t helper) {
    uint32_t missed = 0;
    const size_t at =
        offsetof(bridge::BridgeMemory, header) + offsetof(bridge::BridgeHeader, missedPieces);
    return test_support::readHelperMemory(helper, at, &missed, sizeof missed) ? missed : 0;
}

bool alive(pid_t pid) {
    std::string name;
    char state = 0;
    pid_t parent = 0;
    // A zombie keeps its stat entry until it is reaped, so a successful read alone does not mean
    // it still runs.
    return readStat(pid, &name, &state, &parent) && state != 'Z';
}

char processState(pid_t pid) {
    std::string name;
    char state = 0;
    pid_t parent = 0;
    return readStat(pid, &name, &state, &parent) ? state : '\0';
}

bool signalAndSettle(pid_t pid, int signal) {
    if (kill(pid, signal) != 0) {
        return false;
    }
    for (int attempt = 0; attempt < 20000; ++attempt) {
        const char state = processState(pid);
        // kill() returns before the target has necessarily changed state, hence the polling. An
        // ended process shows 'Z' until it is reaped and '\0' afterwards; either counts.
        const bool settled = signal == SIGSTOP   ? state == 'T'
                             : signal == SIGCONT ? state != 'T'
                                                 : state == 'Z' || state == '\0';
        if (settled) {
            return true;
        }
        const timespec step{0, 1000000};
        nanosleep(&step, nullptr);
    }
    return false;
}

}  // namespace probe
