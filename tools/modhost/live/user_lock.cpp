#include "tools/modhost/live/user_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace modhost::live {

namespace {

// Short, so that waiters under contention take their turns closely.
constexpr int kStepMilliseconds = 1;

}  // namespace

UserLock::UserLock(const std::string& name, int patienceMilliseconds) {
    const std::string path = "/dev/shm/modhost_" + name + "_" + std::to_string(getuid()) + ".lock";
    file_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (file_ < 0) {
        return;
    }
    for (int waited = 0; waited <= patienceMilliseconds; waited += kStepMilliseconds) {
        if (flock(file_, LOCK_EX | LOCK_NB) == 0) {
            held_ = true;
            return;
        }
        usleep(kStepMilliseconds * 1000);
    }
}

UserLock::~UserLock() {
    if (file_ >= 0) {
        // Closing the file releases the lock.
        close(file_);
    }
}

}  // namespace modhost::live
