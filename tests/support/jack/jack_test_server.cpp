#include "tests/support/jack/jack_test_server.h"

#include <jack/jack.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>
#include <fcntl.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "tests/support/child_process.h"
#include "tools/modhost/live/user_lock.h"

namespace jack_test {

namespace {

void ignoreMessage(const char*) {}

// For sanitized builds: this process and every modhost it starts take the suppressions of the
// JACK client library's own leaks (read at each process's start, hence the environment).
const bool kLeakSuppressionsSet = [] {
    const char* options = std::getenv("LSAN_OPTIONS");
    const std::string suppressions = "print_suppressions=0:suppressions=" JACK_LEAK_SUPPRESSIONS;
    setenv("LSAN_OPTIONS",
           (options != nullptr && *options != '\0' ? std::string(options) + ":" : "")
               .append(suppressions)
               .c_str(),
           1);
    return true;
}();

// "running" or "not running", as jack_wait -c tells it from a process of its own, once it has
// opened a client on the server (or failed to): a stuck jack_wait is killed instead of this
// test. Empty when it did not answer in a few seconds. The client is named after the server:
// the client library names a client's notification socket after the client alone, and two
// clients of one name opening at once on two servers break each other's open (jack_wait's
// own name, "wait", is every test server's).
std::string askJackWait(const std::string& server) {
    const std::string answer = "/tmp/" + server + ".wait";
    const pid_t pid = fork();
    if (pid == 0) {
        const int out = open(answer.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int nowhere = open("/dev/null", O_WRONLY);
        dup2(out, STDOUT_FILENO);
        dup2(nowhere, STDERR_FILENO);
        const std::string client = server + "_ready";
        execl(JACK_WAIT_PROGRAM, "jack_wait", "-s", server.c_str(), "-n", client.c_str(), "-c",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    bool ended = false;
    for (int step = 0; step < 2500 && !ended; ++step) {
        ended = waitpid(pid, &status, WNOHANG) == pid;
        if (!ended) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    const std::string text = test_support::readFile(answer);
    unlink(answer.c_str());
    return ended ? text : "";
}

// How long a server may take to answer once launched: far past a loaded machine's start (under
// a second idle), short of a test's patience.
constexpr auto kAnswerWithin = std::chrono::seconds(30);

// True once the server says it runs; false when it died (`ended`, reaped) or did not answer
// within kAnswerWithin (`stuck`, still running).
bool waitUntilAnswering(pid_t pid, const std::string& server, bool* ended, bool* stuck) {
    const auto until = std::chrono::steady_clock::now() + kAnswerWithin;
    while (std::chrono::steady_clock::now() < until) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            *ended = true;
            return false;
        }
        const std::string answer = askJackWait(server);
        if (answer.find("running") != std::string::npos &&
            answer.find("not running") == std::string::npos) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    *stuck = true;
    return false;
}

// Held while one of this user's test servers starts (until it answers) or stops (until it is
// reaped). Every jackd opens the user's one metadata database in /dev/shm as it starts and
// removes it as it stops: a server that opened it while another removed it waited in the
// database's open for ever (5 of about 1500 starts and stops of 7 servers at once). Bounded:
// past a minute the server goes ahead without it.
class ServerLifecycleLock : public modhost::live::UserLock {
  public:
    ServerLifecycleLock() : UserLock("jack_test_server", 60000) {}
};

}  // namespace

void quietJackMessages() {
    jack_set_error_function(&ignoreMessage);
    jack_set_info_function(&ignoreMessage);
}

bool JackTestServer::start(int period, std::string* error) {
    static int servers = 0;
    period_ = period;
    quietJackMessages();
    // JACK runs at most eight servers on a machine: with more tests at once than that, a server
    // waits for another test's to go. A server that never answered is replaced by one of
    // another name, a few times.
    int stuck = 0;
    for (int attempt = 0; attempt < 120; ++attempt) {
        name_ = "modhost_jack_test_" + std::to_string(getpid()) + "_" + std::to_string(++servers);
        log_ = "/tmp/" + name_ + ".log";
        setenv("JACK_DEFAULT_SERVER", name_.c_str(), 1);
        bool neverAnswered = false;
        if (launch(period, &neverAnswered)) {
            return true;
        }
        if (neverAnswered && ++stuck < 3) {
            continue;
        }
        if (neverAnswered) {
            *error = "jackd -n " + name_ + " did not answer within " +
                     std::to_string(kAnswerWithin.count()) + " s, three times: " + failureLog_;
            return false;
        }
        if (failureLog_.find("Too many servers") == std::string::npos) {
            *error = "jackd -n " + name_ + " did not come up: " + failureLog_;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    *error = "jackd -n " + name_ + ": too many JACK servers on this machine all along";
    return false;
}

bool JackTestServer::launch(int period, bool* neverAnswered) {
    const std::string periodText = std::to_string(period);
    bool ended = false;
    bool stuck = false;
    bool answered = false;
    {
        const ServerLifecycleLock lock;
        answered = spawn(periodText) && waitUntilAnswering(pid_, name_, &ended, &stuck);
    }
    if (answered) {
        return true;
    }
    failureLog_ = test_support::readFile(log_);
    // One that ended is reaped already: its process id may be another's by now.
    if (ended) {
        pid_ = -1;
    }
    stop();
    if (neverAnswered != nullptr) {
        *neverAnswered = stuck;
    }
    return false;
}

bool JackTestServer::spawn(const std::string& periodText) {
    pid_ = fork();
    if (pid_ == 0) {
        // The server goes with the test process, however that ends.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        const int log = open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(log, STDOUT_FILENO);
        dup2(log, STDERR_FILENO);
        setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
        const std::string priority = std::to_string(realtimePriority_);
        if (realtimePriority_ > 0) {
            execl(JACKD_PROGRAM, "jackd", "-S", "-R", "-P", priority.c_str(), "-n", name_.c_str(),
                  "-d", "dummy", "-r", "48000", "-p", periodText.c_str(),
                  static_cast<char*>(nullptr));
        } else {
            execl(JACKD_PROGRAM, "jackd", "-S", "--no-realtime", "-n", name_.c_str(), "-d", "dummy",
                  "-r", "48000", "-p", periodText.c_str(), static_cast<char*>(nullptr));
        }
        _exit(127);
    }
    return pid_ > 0;
}

bool JackTestServer::stop() {
    if (pid_ <= 0) {
        return false;
    }
    int status = 0;
    {
        const ServerLifecycleLock lock;
        kill(pid_, SIGTERM);
        bool ended = false;
        for (int attempt = 0; attempt < 1000 && !ended; ++attempt) {
            ended = waitpid(pid_, &status, WNOHANG) == pid_;
            if (!ended) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        if (!ended) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
        }
    }
    pid_ = -1;
    removeLeftovers();
    if (WIFSIGNALED(status)) {
        releaseEntry();
    } else {
        unlink(log_.c_str());
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void JackTestServer::releaseEntry() {
    // A server of the same name takes the dead one's entry over, and gives it up as it stops.
    if (launch(period_, nullptr)) {
        stop();
    }
    unlink(log_.c_str());
}

void JackTestServer::signal(int signal) const {
    if (pid_ > 0) {
        kill(pid_, signal);
    }
}

void JackTestServer::removeLeftovers() const {
    if (name_.empty()) {
        return;
    }
    DIR* folder = opendir("/dev/shm");
    if (folder == nullptr) {
        return;
    }
    const std::string ours = "_" + name_ + "_";
    while (const dirent* entry = readdir(folder)) {
        const std::string file = entry->d_name;
        if (file.rfind("jack", 0) == 0 && file.find(ours) != std::string::npos) {
            unlink(("/dev/shm/" + file).c_str());
        }
    }
    closedir(folder);
}

}  // namespace jack_test
