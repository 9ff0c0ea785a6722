/*
 * Finds and inspects helper processes from outside, through /proc, without any help from the
 * plug-in. A shared reader of the stat file supplies name, state and parent; one caller filters
 * all processes with it, another asks about a single pid. The request count comes from mapping the
 * helper's own descriptor 3 read-only. A process may end at any moment, so a failed read counts as
 * not running, or as zero requests.
 */
#include "tests/bridge64/helper_processes.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "bridge/shared/bridge_memory.h"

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
    // The last parenthesis is the right one, since a process name may itself contain ")".
    const size_t close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos) {
        return false;
    }
    *name = text.substr(open + 1, close - open - 1);
    // Skips ") " to start at the state letter.
    std::istringstream rest(text.substr(close + 2));
    rest >> *state >> *parent;
    return true;
}

}  // namespace

std::vector<pid_t> runningHelpers() {
    std::vector<pid_t> helpers;
    DIR* proc = opendir("/proc");
    while (const dirent* entry = readdir(proc)) {
        // Entries that are not processes, such as "self", give 0 and fail the pid test below.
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

// A result of 0 means either no request yet or memory that could not be opened.
uint32_t requestsOf(pid_t helper) {
    const std::string path = "/proc/" + std::to_string(helper) + "/fd/3";
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return 0;
    }
    // Maps just the header and the word after it, which is as far as the read below goes. The
    // mapping stays valid once the descriptor is closed.
    void* mapped = mmap(nullptr, sizeof(bridge::BridgeHeader) + sizeof(bridge::FutexWord),
                        PROT_READ, MAP_SHARED, fd, 0);
    close(fd);
    if (mapped == MAP_FAILED) {
        return 0;
    }
    const auto* memory = static_cast<const bridge::BridgeMemory*>(mapped);
    const uint32_t requests = __atomic_load_n(&memory->request.value, __ATOMIC_ACQUIRE);
    munmap(mapped, sizeof(bridge::BridgeHeader) + sizeof(bridge::FutexWord));
    return requests;
}

bool alive(pid_t pid) {
    std::string name;
    char state = 0;
    pid_t parent = 0;
    return readStat(pid, &name, &state, &parent) && state != 'Z';
}

}  // namespace probe
