#include "bridge/plugin/supervisor.h"

#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "bridge/shared/futex_word.h"

namespace bridge::plugin {

namespace {

constexpr int64_t kMillisecond = 1000000;
// MIDI losses are written at most once a second per instance, summed.
constexpr int64_t kLossLinePause = 1000 * kMillisecond;

std::string milliseconds(int64_t nanoseconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f ms", static_cast<double>(nanoseconds) / 1e6);
    return text;
}

std::string pieces(uint32_t count) {
    return std::to_string(count) + (count == 1 ? " piece" : " pieces");
}

// How a helper that has ended ended, from its pidfd, without reaping it (its HelperProcess
// does); empty when the host reaped it already.
std::string endOf(int pidfd) {
    siginfo_t info{};
    if (pidfd < 0 ||
        waitid(P_PIDFD, static_cast<id_t>(pidfd), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
        info.si_pid == 0) {
        return "";
    }
    if (info.si_code == CLD_EXITED) {
        return " (exit status " + std::to_string(info.si_status) + ")";
    }
    const char* name = sigabbrev_np(info.si_status);
    return std::string(" (killed by ") +
           (name != nullptr ? std::string("SIG") + name
                            : "signal " + std::to_string(info.si_status)) +
           ")";
}

std::string lossText(const MidiLosses& now, const MidiLosses& before) {
    struct Part {
        uint64_t MidiLosses::*count;
        const char* what;
    };
    static const Part kParts[] = {
        {&MidiLosses::pieceFull, " coming in past the 2048 a piece carries"},
        {&MidiLosses::backlogFull, " coming in while no helper played, past the 2048 kept"},
        {&MidiLosses::helperIn, " the helper could not deliver to the module"},
        {&MidiLosses::helperOut, " going out past the 2048 a piece carries"},
        {&MidiLosses::hostFull, " going out past the room of the host's buffer"},
        {&MidiLosses::lostWithHelper, " sent to two helpers in turn that both ended with them"},
    };
    std::string text;
    for (const Part& part : kParts) {
        const uint64_t added = now.*part.count - before.*part.count;
        if (added != 0) {
            text += (text.empty() ? "" : ", ") + std::to_string(added) + part.what;
        }
    }
    return "MIDI messages dropped: " + text;
}

class Process {
  public:
    // Never destroyed: a host that exits without cleaning its instances up would otherwise
    // run the destructor beside the threads still running. Between instances no thread runs
    // and the library may be unloaded: the object is left behind, a few hundred bytes.
    static Process& get() {
        static Process* const process = new Process();
        return *process;
    }

    bool attach(Watched* watched, std::string* error);
    void detach(Watched* watched);
    void wake() { bump(&wakeWord_); }

  private:
    bool startThreads(std::string* error);
    void stopThreads();
    void loop();
    void relay();
    void signal();
    bool attached(const Watched* watched) const;
    void noteEnded(Watched* watched);
    // One instance's business: a finished restart, its reports, its losses, a new restart.
    // The milliseconds until its losses may be written, or -1.
    int service(Watched* watched, int64_t now);
    void finishRestart(Watched* watched, int64_t now);
    void writeReport(Watched* watched, const StreakReport& report);
    void startRestart(Watched* watched, Restarter::Reason reason, int64_t now);
    static void log(const Watched* watched, const std::string& text);

    // Held through attach and detach, so that the threads' start and stop never interleave.
    std::mutex lifecycle_;
    std::mutex lock_;
    std::vector<Watched*> watched_;
    uint32_t numbers_ = 0;
    bool stopping_ = false;
    // Made before the threads start and closed after they end (every restart thread has been
    // joined by then): the threads write it without the lock, which the loop may hold while it
    // joins them.
    std::atomic<int> event_{-1};
    FutexWord wakeWord_{};
    std::atomic<bool> relayStopping_{false};
    std::thread loop_;
    std::thread relay_;
};

void Process::log(const Watched* watched, const std::string& text) {
    logLine(watched->features, "modhost-lv2: " + watched->name + " (instance " +
                                   std::to_string(watched->number) + "): " + text);
}

bool Process::attach(Watched* watched, std::string* error) {
    std::lock_guard<std::mutex> life(lifecycle_);
    std::lock_guard<std::mutex> hold(lock_);
    if (watched_.empty() && !startThreads(error)) {
        return false;
    }
    watched->number = ++numbers_;
    watched->lastPid = watched->helper->helperPid();
    watched_.push_back(watched);
    signal();
    return true;
}

void Process::detach(Watched* watched) {
    std::lock_guard<std::mutex> life(lifecycle_);
    bool last = false;
    {
        std::lock_guard<std::mutex> hold(lock_);
        watched_.erase(std::remove(watched_.begin(), watched_.end(), watched), watched_.end());
        last = watched_.empty();
        signal();
    }
    // Out of the list, the supervisor no longer touches it: its restart is this thread's to end.
    if (watched->restartThread.joinable()) {
        watched->restartThread.join();
    }
    if (last) {
        std::lock_guard<std::mutex> hold(lock_);
        stopThreads();
    }
}

bool Process::startThreads(std::string* error) {
    event_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (event_.load() < 0) {
        *error = std::string("eventfd: ") + std::strerror(errno);
        return false;
    }
    stopping_ = false;
    relayStopping_.store(false);
    // The host's signals are the host's: its handlers never run on these threads (nor on the
    // restart threads they start).
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before);
    try {
        loop_ = std::thread(&Process::loop, this);
        relay_ = std::thread(&Process::relay, this);
    } catch (const std::exception& caught) {
        *error = std::string("the supervisor's threads: ") + caught.what();
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (!loop_.joinable() || !relay_.joinable()) {
        stopThreads();
        return false;
    }
    return true;
}

// Under the lock, which the loop takes between its polls: it sees `stopping_` at its next.
void Process::stopThreads() {
    stopping_ = true;
    signal();
    relayStopping_.store(true);
    bump(&wakeWord_);
    // The loop waits for the lock to see stopping_: the lock is let go around the joins.
    lock_.unlock();
    if (loop_.joinable()) {
        loop_.join();
    }
    if (relay_.joinable()) {
        relay_.join();
    }
    lock_.lock();
    if (event_.load() >= 0) {
        close(event_.load());
        event_ = -1;
    }
}

void Process::signal() {
    const int event = event_.load();
    if (event >= 0) {
        const uint64_t one = 1;
        ssize_t written = write(event, &one, sizeof one);
        (void)written;
    }
}

// The real-time side can only bump a futex word: this thread turns each bump into an eventfd
// write, which the loop's poll sees beside the pidfds.
void Process::relay() {
    // The word is read before the flag: a stop's bump comes after its flag, so one of the two
    // shows it.
    uint32_t seen = __atomic_load_n(&wakeWord_.value, __ATOMIC_SEQ_CST);
    // A loaded machine may run this thread only after the instances' first runs have bumped the
    // word: what they asked for is looked at once now, since `seen` already counts it.
    signal();
    for (;;) {
        if (relayStopping_.load()) {
            return;
        }
        sleepForChange(&wakeWord_, seen, kNoDeadline);
        seen = __atomic_load_n(&wakeWord_.value, __ATOMIC_SEQ_CST);
        if (relayStopping_.load()) {
            return;
        }
        signal();
    }
}

bool Process::attached(const Watched* watched) const {
    return std::find(watched_.begin(), watched_.end(), watched) != watched_.end();
}

void Process::loop() {
    std::vector<pollfd> fds;
    std::vector<std::pair<Watched*, uint32_t>> owners;
    int timeout = -1;
    for (;;) {
        fds.clear();
        owners.clear();
        {
            std::lock_guard<std::mutex> hold(lock_);
            if (stopping_) {
                return;
            }
            fds.push_back({event_.load(), POLLIN, 0});
            for (Watched* watched : watched_) {
                const int pidfd = watched->restartRunning || watched->endSeen
                                      ? -1
                                      : watched->helper->helperPidfd();
                if (pidfd >= 0) {
                    fds.push_back({pidfd, POLLIN, 0});
                    owners.emplace_back(watched, watched->generation);
                }
            }
        }
        poll(fds.data(), fds.size(), timeout);
        uint64_t count = 0;
        ssize_t drained = read(fds[0].fd, &count, sizeof count);
        (void)drained;
        std::lock_guard<std::mutex> hold(lock_);
        if (stopping_) {
            return;
        }
        for (size_t f = 1; f < fds.size(); ++f) {
            Watched* watched = owners[f - 1].first;
            // The instance may have gone, or its helper been replaced, since the poll began.
            if ((fds[f].revents & (POLLIN | POLLHUP | POLLERR)) != 0 && attached(watched) &&
                watched->generation == owners[f - 1].second && !watched->restartRunning &&
                !watched->endSeen) {
                noteEnded(watched);
            }
        }
        timeout = -1;
        const int64_t now = monotonicNanoseconds();
        for (Watched* watched : watched_) {
            const int wait = service(watched, now);
            if (wait >= 0 && (timeout < 0 || wait < timeout)) {
                timeout = wait;
            }
        }
    }
}

void Process::noteEnded(Watched* watched) {
    watched->endSeen = true;
    watched->endText = endOf(watched->helper->helperPidfd());
    watched->helper->helperEnded();
}

int Process::service(Watched* watched, int64_t now) {
    if (watched->restartRunning && watched->restartDone.load(std::memory_order_acquire)) {
        finishRestart(watched, now);
    }
    StreakReport report;
    while (watched->reports.pop(&report)) {
        writeReport(watched, report);
    }
    const uint64_t lost = watched->reports.lostReports();
    if (lost != watched->loggedLostReports) {
        log(watched, std::to_string(lost - watched->loggedLostReports) +
                         " streaks of missed pieces came faster than they could be written");
        watched->loggedLostReports = lost;
    }
    int wait = -1;
    // Cleared before the sums are read (an exchange: it reads the flag of the last run that set
    // it, and that run's sums with it): losses the real-time side adds after the read find the
    // flag clear and wake the supervisor again (cleared after it, they could wait for ever).
    watched->lossesNoted.exchange(false);
    const MidiLosses losses = watched->reports.losses();
    if (losses != watched->loggedLosses) {
        if (now - watched->lossesLogged >= kLossLinePause) {
            log(watched, lossText(losses, watched->loggedLosses));
            watched->loggedLosses = losses;
            watched->lossesLogged = now;
        } else {
            wait =
                static_cast<int>((watched->lossesLogged + kLossLinePause - now) / kMillisecond) + 1;
        }
    }
    Restarter::Reason reason = watched->restarter.takeRequest();
    if (reason == Restarter::kNoReason) {
        reason = watched->queuedReason;
    }
    if (reason != Restarter::kNoReason) {
        if (watched->restartRunning) {
            watched->queuedReason = reason;
        } else {
            watched->queuedReason = Restarter::kNoReason;
            startRestart(watched, reason, now);
        }
    }
    return wait;
}

void Process::writeReport(Watched* watched, const StreakReport& report) {
    const std::string helper = "the helper (pid " + std::to_string(watched->lastPid) + ")";
    const std::string missed =
        pieces(report.pieces) + " of " + std::to_string(report.frames) + " frames";
    const std::string held = report.pieces > 0 ? " (" + missed + " missed)" : "";
    switch (report.ending) {
        case StreakReport::kTakenBack:
            log(watched, helper + " missed " + missed + " and answered within " +
                             milliseconds(report.nanoseconds) +
                             " after its time; taken back with the module's state");
            break;
        case StreakReport::kLate:
            log(watched, helper + " did not answer for " + milliseconds(report.nanoseconds) + held +
                             "; the outputs hold their last values until a new one runs, "
                             "restarting it");
            break;
        case StreakReport::kEnded:
            log(watched, helper + " ended" + watched->endText + held +
                             "; the outputs hold their last values until a new one runs, "
                             "restarting it");
            break;
        case StreakReport::kEndedFreeWheeling:
            log(watched, helper + " ended" + watched->endText +
                             " while the host was free-wheeling (an export); restarting it: the "
                             "export waits for the new one, which plays again what the lost one "
                             "had not answered, with a fresh module");
            break;
        default:
            break;
    }
}

void Process::startRestart(Watched* watched, Restarter::Reason reason, int64_t now) {
    watched->restartRunning = true;
    watched->restartDone.store(false);
    watched->restartReason = reason;
    watched->restartStarted = now;
    if (watched->restartThread.joinable()) {
        watched->restartThread.join();
    }
    try {
        watched->restartThread = std::thread([this, watched] {
            std::string error;
            watched->restartOk = watched->helper->relaunch(&error);
            watched->restartError = error;
            watched->restartDone.store(true, std::memory_order_release);
            watched->restarter.finish(watched->restartOk);
            signal();
        });
    } catch (const std::exception& caught) {
        watched->restartRunning = false;
        watched->restartError = caught.what();
        watched->restarter.finish(false);
    }
}

void Process::finishRestart(Watched* watched, int64_t now) {
    watched->restartThread.join();
    watched->restartRunning = false;
    ++watched->generation;
    watched->endSeen = false;
    watched->endText.clear();
    if (watched->restartOk) {
        watched->lastPid = watched->helper->helperPid();
        if (watched->restartReason != Restarter::kReset || watched->restartFailing) {
            log(watched, "running again: a new helper (pid " + std::to_string(watched->lastPid) +
                             ") " + milliseconds(now - watched->restartStarted) +
                             " after the restart began");
        }
        watched->restartFailing = false;
        return;
    }
    watched->lastPid = -1;
    // Once a streak: a user who hears the outputs stand still finds why in the host's log.
    if (!watched->restartFailing) {
        log(watched, "the helper did not start again: " + watched->restartError);
    }
    watched->restartFailing = true;
}

}  // namespace

bool Supervisor::attach(Watched* watched, std::string* error) {
    return Process::get().attach(watched, error);
}

void Supervisor::detach(Watched* watched) {
    Process::get().detach(watched);
}

void Supervisor::wake() {
    Process::get().wake();
}

}  // namespace bridge::plugin
