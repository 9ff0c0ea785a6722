/*
 * Picks the JACK client's sockets out of the process's descriptors by comparing the set before the
 * open with the set after it, then asking each new one what it is connected to. find() keeps
 * close-on-exec duplicates, which awaitServerEnd() polls for a hang-up and forget() closes. The
 * wait therefore has to come before forget(), which may be called again without effect.
 */
#include "tools/modhost/live/server_connection.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace modhost::live {

namespace {

// Where the client library on Linux finds a server's socket: jack_SERVER_UID_0.
constexpr char kServerSocketFolder[] = "/dev/shm/jack_";

enum class Peer { None, Server, Unnamed };

int64_t steadyMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// What a Unix stream socket is connected to.
Peer peerOf(int file) {
    int type = 0;
    socklen_t typeLength = sizeof type;
    sockaddr_un peer{};
    socklen_t length = sizeof peer;
    if (getsockopt(file, SOL_SOCKET, SO_TYPE, &type, &typeLength) != 0 || type != SOCK_STREAM ||
        getpeername(file, reinterpret_cast<sockaddr*>(&peer), &length) != 0 ||
        peer.sun_family != AF_UNIX) {
        return Peer::None;
    }
    // An unnamed peer's address ends after the family field, so sun_path holds nothing to compare.
    if (length <= offsetof(sockaddr_un, sun_path)) {
        return Peer::Unnamed;
    }
    return std::strncmp(peer.sun_path, kServerSocketFolder, sizeof kServerSocketFolder - 1) == 0
               ? Peer::Server
               : Peer::None;
}

}  // namespace

std::set<int> ServerConnection::openDescriptors() {
    std::set<int> files;
    DIR* folder = opendir("/proc/self/fd");
    if (folder == nullptr) {
        return files;
    }
    // The listing includes the descriptor that opendir made, which is gone after closedir.
    const int own = dirfd(folder);
    while (const dirent* entry = readdir(folder)) {
        char* end = nullptr;
        const long file = std::strtol(entry->d_name, &end, 10);
        // Turns away "." and "..", in which strtol reads no digits.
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
        if (before.count(file) != 0) {
            continue;
        }
        const Peer peer = peerOf(file);
        int* kept = peer == Peer::Server    ? &request_
                    : peer == Peer::Unnamed ? &notifications_
                                            : nullptr;
        // The set runs in ascending order, so the lowest matching descriptor is kept and a later
        // match is not duplicated.
        if (kept != nullptr && *kept < 0) {
            *kept = fcntl(file, F_DUPFD_CLOEXEC, 0);
        }
    }
}

void ServerConnection::awaitServerEnd(int milliseconds) const {
    pollfd ends[2];
    nfds_t count = 0;
    for (const int file : {request_, notifications_}) {
        if (file >= 0) {
            ends[count++] = {file, POLLRDHUP, 0};
        }
    }
    // One poll per connection that closes, each with what is left of the time.
    const int64_t deadline = steadyMilliseconds() + milliseconds;
    // With 2000 ms in all, if one connection closes after 300, the next poll gives the other 1700.
    while (count > 0) {
        const int64_t left = deadline - steadyMilliseconds();
        if (left <= 0 || poll(ends, count, static_cast<int>(left)) <= 0) {
            return;
        }
        nfds_t open = 0;
        for (nfds_t k = 0; k < count; ++k) {
            // Closed connections are dropped from the array, since they would stay ready and make
            // every later poll return at once.
            if (ends[k].revents == 0) {
                ends[open++] = ends[k];
            }
        }
        count = open;
    }
}

void ServerConnection::forget() {
    for (int* file : {&request_, &notifications_}) {
        if (*file >= 0) {
            close(*file);
            *file = -1;
        }
    }
}

}  // namespace modhost::live
