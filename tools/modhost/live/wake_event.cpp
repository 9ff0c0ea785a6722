#include "tools/modhost/live/wake_event.h"

#include <sys/eventfd.h>
#include <unistd.h>

namespace modhost::live {

WakeEvent::WakeEvent() : file_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

WakeEvent::~WakeEvent() {
    if (file_ >= 0) {
        close(file_);
    }
}

void WakeEvent::signal() const {
    // The counter only grows until cleared: a write that would overflow it (EAGAIN) finds the
    // descriptor readable already.
    if (file_ >= 0) {
        eventfd_write(file_, 1);
    }
}

void WakeEvent::clear() const {
    eventfd_t count = 0;
    if (file_ >= 0) {
        eventfd_read(file_, &count);
    }
}

}  // namespace modhost::live
