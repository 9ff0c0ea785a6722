// ClientOpenLock: one JACK client open at a time among this user's modhost processes on the
// machine. The JACK client library names a client's notification socket after the client and
// the user alone (/dev/shm/jack_NAME_UID_0), not after the server: two clients of one name that
// open at once on two servers take each other's socket, and one is refused ("a communication
// error with the server") or runs without ever hearing from its server, its loss included.
// Held around jack_client_open, which is over once the server has reached the socket.
#ifndef TOOLS_MODHOST_LIVE_CLIENT_OPEN_LOCK_H
#define TOOLS_MODHOST_LIVE_CLIENT_OPEN_LOCK_H

namespace modhost::live {

class ClientOpenLock {
  public:
    // Waits for the lock, a few seconds at most: past that (another open stuck on a frozen
    // server) the open goes ahead without it, as it would without this lock.
    ClientOpenLock();
    ~ClientOpenLock();
    ClientOpenLock(const ClientOpenLock&) = delete;
    ClientOpenLock& operator=(const ClientOpenLock&) = delete;

    bool held() const { return held_; }

  private:
    int file_ = -1;
    bool held_ = false;
};

}  // namespace modhost::live

#endif
