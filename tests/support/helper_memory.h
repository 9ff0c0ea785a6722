// The memory a running bridge helper shares with its plug-in instance, read from outside as a
// person looking at a running bridge would. The helper keeps no descriptor of it once mapped, so
// through its mapping (/proc/PID/map_files, which needs root or CAP_CHECKPOINT_RESTORE), else
// through the host's descriptor of the same file (the helper's parent, a process of the same
// user).
#ifndef TESTS_SUPPORT_HELPER_MEMORY_H
#define TESTS_SUPPORT_HELPER_MEMORY_H

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace test_support {

// A file that is the memory the helper has mapped, opened for reading; -1 when there is none.
inline int openHelperMemory(pid_t helper) {
    const std::string proc = "/proc/" + std::to_string(helper);
    std::ifstream maps(proc + "/maps");
    std::string line;
    while (std::getline(maps, line)) {
        if (line.find("/memfd:modhost-lv2") == std::string::npos) {
            continue;
        }
        // "START-END PERMS OFFSET DEVICE INODE PATH"
        std::istringstream fields(line);
        std::string range, perms, offset, device;
        ino_t inode = 0;
        fields >> range >> perms >> offset >> device >> inode;
        const int mapped = open((proc + "/map_files/" + range).c_str(), O_RDONLY | O_CLOEXEC);
        if (mapped >= 0) {
            return mapped;
        }
        std::ifstream statLine(proc + "/stat");
        std::string text;
        std::getline(statLine, text);
        std::istringstream after(text.substr(text.rfind(')') + 2));
        char state = 0;
        pid_t parent = 0;
        after >> state >> parent;
        const std::string descriptors = "/proc/" + std::to_string(parent) + "/fd";
        DIR* listing = opendir(descriptors.c_str());
        int found = -1;
        while (listing != nullptr && found < 0) {
            const dirent* entry = readdir(listing);
            if (entry == nullptr) {
                break;
            }
            const std::string path = descriptors + "/" + entry->d_name;
            struct stat status {};
            if (entry->d_name[0] != '.' && stat(path.c_str(), &status) == 0 &&
                status.st_ino == inode) {
                found = open(path.c_str(), O_RDONLY | O_CLOEXEC);
            }
        }
        if (listing != nullptr) {
            closedir(listing);
        }
        return found;
    }
    return -1;
}

// `size` bytes at `offset` of it; false when it cannot be read.
inline bool readHelperMemory(pid_t helper, size_t offset, void* bytes, size_t size) {
    const int fd = openHelperMemory(helper);
    if (fd < 0) {
        return false;
    }
    const bool read =
        pread(fd, bytes, size, static_cast<off_t>(offset)) == static_cast<ssize_t>(size);
    close(fd);
    return read;
}

}  // namespace test_support

#endif
