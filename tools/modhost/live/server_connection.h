// ServerConnection: the JACK client library's own connection to its server, watched for the
// server's end. The library learns of a server's loss on another socket, its notification
// channel, and calls the shutdown callback from there; a channel that never came up (another
// client of the same name took its socket while both opened) hears nothing, ever. The request
// connection closes with the server whatever became of that channel, so a poll for its hang-up
// sees every loss. Found among the descriptors the open made: the Unix socket connected to the
// server's socket under /dev/shm (a client library of another kind, PipeWire's, has none, and
// the shutdown callback stands alone).
#ifndef TOOLS_MODHOST_LIVE_SERVER_CONNECTION_H
#define TOOLS_MODHOST_LIVE_SERVER_CONNECTION_H

#include <set>

namespace modhost::live {

class ServerConnection {
  public:
    // The process's open descriptors, taken before the open.
    static std::set<int> openDescriptors();

    ServerConnection() = default;
    ~ServerConnection() { forget(); }
    ServerConnection(const ServerConnection&) = delete;
    ServerConnection& operator=(const ServerConnection&) = delete;

    // After the open: keeps a duplicate of the new descriptor connected to a JACK server.
    void find(const std::set<int>& before);
    // For poll with POLLRDHUP, which the server's end makes ready; -1 when none was found.
    int descriptor() const { return file_; }
    // Before the client closes: the duplicate would keep the connection open for the server.
    void forget();

  private:
    int file_ = -1;
};

}  // namespace modhost::live

#endif
