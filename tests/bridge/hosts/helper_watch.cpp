#include "tests/bridge/hosts/helper_watch.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <fstream>
#include <sstream>
#include <string>

#include "bridge/shared/bridge_memory.h"
#include "tests/bridge/hosts/process_table.h"

namespace bridge_test {

pid_t helperOf(pid_t jalv) {
    const std::vector<pid_t> helpers = childrenNamed(jalv, "modhost-lv2-helper");
    return helpers.size() == 1 ? helpers[0] : -1;
}

namespace {

// The inode of the helper's memfd mapping, 0 when it has none.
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

// The host's descriptor of that memory, opened again here; -1 when there is none.
int openHostMemory(pid_t helper) {
    const ino_t inode = mappedMemfd(helper);
    const std::string folder = "/proc/" + std::to_string(parentOf(helper)) + "/fd";
    DIR* fds = inode != 0 ? opendir(folder.c_str()) : nullptr;
    int found = -1;
    while (const dirent* entry = fds != nullptr ? readdir(fds) : nullptr) {
        const std::string path = folder + "/" + entry->d_name;
        struct stat file {};
        if (entry->d_name[0] != '.' && stat(path.c_str(), &file) == 0 && file.st_ino == inode) {
            found = open(path.c_str(), O_RDONLY | O_CLOEXEC);
            break;
        }
    }
    if (fds != nullptr) {
        closedir(fds);
    }
    return found;
}

}  // namespace

uint32_t missedPieces(pid_t helper) {
    if (helper <= 0) {
        return 0;
    }
    const int fd = openHostMemory(helper);
    if (fd < 0) {
        return 0;
    }
    uint32_t missed = 0;
    const off_t at =
        offsetof(bridge::BridgeMemory, header) + offsetof(bridge::BridgeHeader, missedPieces);
    if (pread(fd, &missed, sizeof missed, at) != static_cast<ssize_t>(sizeof missed)) {
        missed = 0;
    }
    close(fd);
    return missed;
}

void HelperWatch::look() {
    const pid_t helper = helperOf(jalv_);
    // Looks that find A, A, then B store two ids, which makes one replacement.
    if (helper > 0 && (seen_.empty() || seen_.back() != helper)) {
        seen_.push_back(helper);
    }
}

FrozenHelperGuard::~FrozenHelperGuard() {
    // SIGKILL ends even a stopped process.
    if (helper_ > 0 && processState(helper_) == 'T') {
        kill(helper_, SIGKILL);
    }
}

}  // namespace bridge_test
