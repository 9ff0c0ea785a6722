#include "tests/bridge64/helper_processes.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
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
    const size_t close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos) {
        return false;
    }
    *name = text.substr(open + 1, close - open - 1);
    std::istringstream rest(text.substr(close + 2));
    rest >> *state >> *parent;
    return true;
}

}  // namespace

std::vector<pid_t> runningHelpers() {
    std::vector<pid_t> helpers;
    DIR* proc = opendir("/proc");
    while (const dirent* entry = readdir(proc)) {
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

namespace {

// The inode of the first memfd mapping in the helper's address space.
ino_t mappedMemfd(pid_t helper) {
    std::ifstream maps("/proc/" + std::to_string(helper) + "/maps");
    for (std::string line; std::getline(maps, line);) {
        if (line.find("/memfd:") == std::string::npos) {
            continue;
        }
        std::istringstream words(line);
        std::string range, perms, offset, device;
        unsigned long inode = 0;
        if (words >> range >> perms >> offset >> device >> inode) {
            return static_cast<ino_t>(inode);
        }
    }
    return 0;
}

}  // namespace

const bridge::BridgeMemory* sharedMemoryOf(pid_t helper) {
    const ino_t inode = mappedMemfd(helper);
    if (inode == 0) {
        return nullptr;
    }
    DIR* fds = opendir("/proc/self/fd");
    int found = -1;
    while (const dirent* entry = fds != nullptr ? readdir(fds) : nullptr) {
        const std::string path = std::string("/proc/self/fd/") + entry->d_name;
        struct stat file {};
        if (entry->d_name[0] != '.' && stat(path.c_str(), &file) == 0 && file.st_ino == inode) {
            found = open(path.c_str(), O_RDONLY | O_CLOEXEC);
            break;
        }
    }
    if (fds != nullptr) {
        closedir(fds);
    }
    if (found < 0) {
        return nullptr;
    }
    void* mapped = mmap(nullptr, sizeof(bridge::BridgeMemory), PROT_READ, MAP_SHARED, found, 0);
    close(found);
    return mapped == MAP_FAILED ? nullptr : static_cast<const bridge::BridgeMemory*>(mapped);
}

void releaseShared(const bridge::BridgeMemory* memory) {
    if (memory != nullptr) {
        munmap(const_cast<bridge::BridgeMemory*>(memory), sizeof(bridge::BridgeMemory));
    }
}

uint32_t requestsOf(pid_t helper) {
    const bridge::BridgeMemory* memory = sharedMemoryOf(helper);
    const uint32_t requests =
        memory != nullptr ? __atomic_load_n(&memory->request.value, __ATOMIC_ACQUIRE) : 0;
    releaseShared(memory);
    return requests;
}

uint32_t missedPiecesOf(pid_t helper) {
    const bridge::BridgeMemory* memory = sharedMemoryOf(helper);
    const uint32_t missed =
        memory != nullptr ? __atomic_load_n(&memory->header.missedPieces, __ATOMIC_ACQUIRE) : 0;
    releaseShared(memory);
    return missed;
}

bool alive(pid_t pid) {
    std::string name;
    char state = 0;
    pid_t parent = 0;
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
