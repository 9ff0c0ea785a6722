#include "tools/modhost/live/server_connection.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace modhost::live {

namespace {

// Where the client library on Linux finds a server's socket: jack_SERVER_UID_0.
constexpr char kServerSocketFolder[] = "/dev/shm/jack_";

bool connectedToServer(int file) {
    sockaddr_un peer{};
    socklen_t length = sizeof peer;
    if (getpeername(file, reinterpret_cast<sockaddr*>(&peer), &length) != 0 ||
        peer.sun_family != AF_UNIX || length <= offsetof(sockaddr_un, sun_path)) {
        return false;
    }
    return std::strncmp(peer.sun_path, kServerSocketFolder, sizeof kServerSocketFolder - 1) == 0;
}

}  // namespace

std::set<int> ServerConnection::openDescriptors() {
    std::set<int> files;
    DIR* folder = opendir("/proc/self/fd");
    if (folder == nullptr) {
        return files;
    }
    const int own = dirfd(folder);
    while (const dirent* entry = readdir(folder)) {
        char* end = nullptr;
        const long file = std::strtol(entry->d_name, &end, 10);
        if (end != entry->d_name && *end == '\0' && file != own) {
            files.insert(static_cast<int>(file));
        }
    }
    closedir(folder);
    return files;
}

void ServerConnection::find(const std::set<int>& before) {
    forget();
    for (const int file : openDescriptors()) {
        if (before.count(file) == 0 && connectedToServer(file)) {
            file_ = fcntl(file, F_DUPFD_CLOEXEC, 0);
            return;
        }
    }
}

void ServerConnection::forget() {
    if (file_ >= 0) {
        close(file_);
        file_ = -1;
    }
}

}  // namespace modhost::live
