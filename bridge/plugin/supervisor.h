// The plug-in's supervisor: one per host process, shared by every instance of every plug-in of
// the library, off the real-time thread. It watches each instance's helper through its pidfd
// (and wakes the instance's waits when it ends), writes the host's log lines the real-time
// side only records (a line per streak of missed pieces, each restart and its end, MIDI that
// did not fit), and runs the restarts the instances ask for, each on a thread of its own, so
// that helpers lost at once are all running again in about the time of one start. Its threads
// start with the first instance and end with the last, so that none outlives the library.
#ifndef BRIDGE_PLUGIN_SUPERVISOR_H
#define BRIDGE_PLUGIN_SUPERVISOR_H

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "bridge/plugin/host_features.h"
#include "bridge/plugin/restarter.h"
#include "bridge/plugin/run_reports.h"

namespace bridge::plugin {

// What an instance lets its supervisor do with its helper.
class SupervisedHelper {
  public:
    virtual ~SupervisedHelper() = default;
    // On a restart thread: ends the helper and starts another; false with a one-line `error`.
    virtual bool relaunch(std::string* error) = 0;
    // The running helper, on the supervisor's thread while no relaunch runs.
    virtual pid_t helperPid() const = 0;
    virtual int helperPidfd() const = 0;
    // The supervisor saw the helper process end: wakes any wait for its answer.
    virtual void helperEnded() = 0;
};

// One instance as its supervisor knows it.
struct Watched {
    // Set before attach and constant after.
    SupervisedHelper* helper = nullptr;
    std::string name;  // the plug-in's URI
    HostFeatures features;
    // Set by attach: the instance's number in this host process, from 1.
    uint32_t number = 0;

    // Shared with the instance's real-time side.
    Restarter restarter;
    RunReports reports;
    // The real-time side has new MIDI losses for the log (it wakes the supervisor once).
    std::atomic<bool> lossesNoted{false};

    // The supervisor's own, under its lock.
    std::thread restartThread;
    bool restartRunning = false;
    std::atomic<bool> restartDone{false};
    Restarter::Reason restartReason = Restarter::kNoReason;
    Restarter::Reason queuedReason = Restarter::kNoReason;
    int64_t restartStarted = 0;
    bool restartOk = false;
    std::string restartError;
    bool restartFailing = false;  // a failure streak is logged once
    uint32_t generation = 0;      // helpers started, each with a pidfd of its own
    bool endSeen = false;         // this helper's end was seen: its pidfd is not polled again
    std::string endText;          // how it ended, for the log
    pid_t lastPid = -1;
    MidiLosses loggedLosses;
    int64_t lossesLogged = 0;
    uint64_t loggedLostReports = 0;
};

class Supervisor {
  public:
    // Off the real-time thread: the instance under the process's supervisor, its number given.
    // False with `error` when the supervisor's threads cannot start.
    static bool attach(Watched* watched, std::string* error);
    // Off the real-time thread: out of the supervisor's hands, once any restart it runs has
    // ended.
    static void detach(Watched* watched);
    // Real-time: the supervisor looks at every instance's requests and reports.
    static void wake();
};

}  // namespace bridge::plugin

#endif
