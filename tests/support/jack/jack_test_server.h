// A JACK server of the test's own: jackd in synchronous mode on the dummy driver, under a name
// no other test uses, stopped by its process id when the test ends, also when it fails.
#ifndef TESTS_SUPPORT_JACK_JACK_TEST_SERVER_H
#define TESTS_SUPPORT_JACK_JACK_TEST_SERVER_H

#include <sys/types.h>

#include <string>

namespace jack_test {

class JackTestServer {
  public:
    JackTestServer() = default;
    JackTestServer(const JackTestServer&) = delete;
    JackTestServer& operator=(const JackTestServer&) = delete;
    ~JackTestServer() {
        stop();
        removeLeftovers();
    }

    // Before start(): the server runs real-time (-R) at SCHED_FIFO `priority` (-P), as a
    // musician's does, rather than with --no-realtime. Needs the right to (root may).
    void setRealtime(int priority) { realtimePriority_ = priority; }
    // Starts the server with `period` frames at 48000 Hz and waits until a client can open;
    // JACK_DEFAULT_SERVER names it for this process and the children it starts. False with
    // `error` (and the server's log) when it does not come up. One of this user's test servers
    // starts or stops at a time (the metadata database all of them share, jack_test_server.cpp).
    bool start(int period, std::string* error);
    // SIGTERM by process id, and SIGKILL if it will not go; nothing when it is not running.
    // A server that a signal ended (SIGKILL, SIGPIPE, or a second SIGTERM while it shut down) is
    // started once more under its name and stopped, which frees its entry in JACK's registry of
    // servers (eight for the whole machine): such a server leaves it taken until one of its name
    // starts. True when the server ended of itself, with exit code 0.
    bool stop();
    bool running() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    // Sends `signal` to the server (SIGSTOP to freeze it, SIGKILL to lose it).
    void signal(int signal) const;
    const std::string& name() const { return name_; }

  private:
    // One try: the server forked, and true once it answers; `neverAnswered` (may be null) when
    // it ran on without answering, and was stopped.
    bool launch(int period, bool* neverAnswered);
    // The fork and exec of jackd; false when the fork failed.
    bool spawn(const std::string& periodText);
    void releaseEntry();
    // The files in /dev/shm that a client still there when the server went leaves behind,
    // found by the server's name, which is this test's alone.
    void removeLeftovers() const;

    pid_t pid_ = -1;
    int period_ = 64;
    int realtimePriority_ = 0;  // 0: --no-realtime
    std::string name_;
    std::string log_;
    // What the server said when it last failed to come up.
    std::string failureLog_;
};

// Drops libjack's own messages, which a test that expects no server would otherwise print.
void quietJackMessages();

}  // namespace jack_test

#endif
