// ClientOpenLock: one JACK client open at a time among this user's modhost processes on the
// machine. The JACK client library names a client's notification socket after the client and
// the user alone (/dev/shm/jack_NAME_UID_0), not after the server: two clients of one name that
// open at once on two servers take each other's socket, and one is refused ("a communication
// error with the server") or runs without ever hearing from its server, its loss included.
// Held around jack_client_open, which is over once the server has reached the socket.
#ifndef TOOLS_MODHOST_LIVE_CLIENT_OPEN_LOCK_H
#define TOOLS_MODHOST_LIVE_CLIENT_OPEN_LOCK_H

#include "tools/modhost/live/user_lock.h"

namespace modhost::live {

// An open takes milliseconds: past a few seconds (another open stuck on a frozen server) the
// open goes ahead without the lock, as it would without this lock.
class ClientOpenLock : public UserLock {
  public:
    ClientOpenLock() : UserLock("jack_open", 5000) {}
};

}  // namespace modhost::live

#endif
