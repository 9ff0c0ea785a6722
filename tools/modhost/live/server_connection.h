// ServerConnection: the JACK client library's own connections to its server, watched for the
// server's end. The library learns of a server's loss on its notification channel and calls the
// shutdown callback from there; a channel that never came up (another client of the same name
// took its socket while both opened) hears nothing, ever. The request connection closes with the
// server whatever became of that channel, so a poll for its hang-up sees every loss. A server
// that is stopping closes the request connections first and the notification channels last,
// writing to them in between: a client gone by then kills it with SIGPIPE, and a server ended by
// a signal keeps its place in the machine's registry of eight. Both are found among the
// descriptors the open made: the Unix socket connected to the server's socket under /dev/shm,
// and the one connected to an unnamed socket, which the server made to reach the client (a
// client library of another kind, PipeWire's, has neither, and the shutdown callback stands
// alone).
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

    // After the open: keeps duplicates of the two new descriptors, those it finds.
    void find(const std::set<int>& before);
    // The request connection, for poll with POLLRDHUP, which the server's end makes ready; -1
    // when none was found.
    int descriptor() const { return request_; }
    // Once the server is going: waits until it has closed both connections, `milliseconds` at
    // most, so that it writes to no client that has left.
    void awaitServerEnd(int milliseconds) const;
    // Before the client closes: the duplicates would keep the connections open for the server.
    void forget();

  private:
    int request_ = -1;
    int notifications_ = -1;
};

}  // namespace modhost::live

#endif
