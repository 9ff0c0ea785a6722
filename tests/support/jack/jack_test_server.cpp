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
    for (int step = 0; step < 250 && !ended; ++step) {
        ended = waitpid(pid, &status, WNOHANG) == pid;
        if (!ended) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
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

// True once the server says it runs; false when it died (`ended`, reaped) or never answered.
bool waitUntilAnswering(pid_t pid, const std::string& server, bool* ended) {
    for (int attempt = 0; attempt < 200; ++attempt) {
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
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

}  // namespace

void quietJackMessages() {
    jack_set_error_function(&ignoreMessage);
    jack_set_info_function(&ignoreMessage);
}

bool JackTestServer::start(int period, std::string* error) {
    static int servers = 0;
    period_ = period;
    name_ = "modhost_jack_test_" + std::to_string(getpid()) + "_" + std::to_string(++servers);
    log_ = "/tmp/" + name_ + ".log";
    setenv("JACK_DEFAULT_SERVER", name_.c_str(), 1);
    quietJackMessages();
    // JACK runs at most eight servers on a machine: with more tests at once than that, a server
    // waits for another test's to go.
    for (int attempt = 0; attempt < 120; ++attempt) {
        if (launch(period)) {
            return true;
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

bool JackTestServer::launch(int period) {
    const std::string periodText = std::to_string(period);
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
    bool ended = false;
    if (pid_ < 0 || !waitUntilAnswering(pid_, name_, &ended)) {
        failureLog_ = test_support::readFile(log_);
        // One that ended is reaped already: its process id may be another's by now.
        if (ended) {
            pid_ = -1;
        }
        stop();
        return false;
    }
    return true;
}

bool JackTestServer::stop() {
    if (pid_ <= 0) {
        return false;
    }
    kill(pid_, SIGTERM);
    int status = 0;
    bool ended = false;
    for (int attempt = 0; attempt < 100 && !ended; ++attempt) {
        ended = waitpid(pid_, &status, WNOHANG) == pid_;
        if (!ended) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    if (!ended) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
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
    if (launch(period_)) {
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
