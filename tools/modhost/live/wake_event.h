// WakeEvent: a descriptor that one thread makes readable to wake another sleeping in poll. The
// signalling side never blocks, allocates or locks (one non-blocking eventfd write), so the
// real-time thread and libjack's shutdown callback may signal; the sleeper clears it.
#ifndef TOOLS_MODHOST_LIVE_WAKE_EVENT_H
#define TOOLS_MODHOST_LIVE_WAKE_EVENT_H

namespace modhost::live {

class WakeEvent {
  public:
    WakeEvent();
    ~WakeEvent();
    WakeEvent(const WakeEvent&) = delete;
    WakeEvent& operator=(const WakeEvent&) = delete;

    // Readable until cleared; -1 when the system gave no eventfd (then signal() does nothing).
    int descriptor() const { return file_; }
    // Any thread, any time: one system call that cannot block.
    void signal() const;
    // The sleeper's side, once woken: unreadable again until the next signal.
    void clear() const;

  private:
    int file_;
};

}  // namespace modhost::live

#endif
