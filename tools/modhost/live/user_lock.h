// UserLock: a lock one of this user's processes on the machine holds at a time, by name (the
// file /dev/shm/modhost_NAME_UID.lock), for what the JACK client library and jackd keep per
// user rather than per server. Waits a bounded time, then goes ahead without it, as the holder
// would without the lock.
#ifndef TOOLS_MODHOST_LIVE_USER_LOCK_H
#define TOOLS_MODHOST_LIVE_USER_LOCK_H

#include <string>

namespace modhost::live {

class UserLock {
  public:
    UserLock(const std::string& name, int patienceMilliseconds);
    ~UserLock();
    UserLock(const UserLock&) = delete;
    UserLock& operator=(const UserLock&) = delete;

    bool held() const { return held_; }

  private:
    int file_ = -1;
    bool held_ = false;
};

}  // namespace modhost::live

#endif
