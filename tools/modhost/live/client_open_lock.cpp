#include "tools/modhost/live/client_open_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>

namespace modhost::live {

namespace {

// Beside the sockets it guards; one file per user, as the sockets' names are.
std::string lockPath() {
    return "/dev/shm/modhost_jack_open_" + std::to_string(getuid()) + ".lock";
}

// An open takes milliseconds; one stuck this long waits on a server that does not answer.
constexpr int kPatienceMilliseconds = 5000;
constexpr int kStepMilliseconds = 5;

}  // namespace

ClientOpenLock::ClientOpenLock() {
    file_ = open(lockPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (file_ < 0) {
        return;
    }
    for (int waited = 0; waited <= kPatienceMilliseconds; waited += kStepMilliseconds) {
        if (flock(file_, LOCK_EX | LOCK_NB) == 0) {
            held_ = true;
            return;
        }
        usleep(kStepMilliseconds * 1000);
    }
}

ClientOpenLock::~ClientOpenLock() {
    if (file_ >= 0) {
        // Closing the file releases the lock.
        close(file_);
    }
}

}  // namespace modhost::live
