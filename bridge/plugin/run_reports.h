// What the real-time side of one instance tells its supervisor for the host's log: a record per
// streak of missed pieces (how it ended), and running counts of the MIDI it could not carry.
// One writer (the instance's run(), which a host never calls on two threads at once) and one
// reader (the supervisor's thread); a full ring drops the record and counts it. Nothing here
// allocates, locks or makes a system call.
#ifndef BRIDGE_PLUGIN_RUN_REPORTS_H
#define BRIDGE_PLUGIN_RUN_REPORTS_H

#include <atomic>
#include <cstdint>

namespace bridge::plugin {

struct StreakReport {
    enum Ending : uint32_t {
        kTakenBack = 1,          // the helper answered after all and plays on with its state
        kLate = 2,               // no answer within the grace: a restart is asked for
        kEnded = 3,              // the helper process ended: a restart is asked for
        kEndedFreeWheeling = 4,  // the same while the host free-wheels (an export)
    };
    uint32_t ending = 0;
    uint32_t pieces = 0;      // the pieces played without an answer in the streak
    uint32_t frames = 0;      // the frames of the first of them
    int64_t nanoseconds = 0;  // from the first missed deadline to the streak's end
};

// What went uncarried, from the instance's start; only ever counted up.
struct MidiLosses {
    uint64_t pieceFull = 0;       // input past the kMaxEvents a piece carries
    uint64_t backlogFull = 0;     // input kept while no helper played, past the backlog's room
    uint64_t hostFull = 0;        // output past the capacity of the host's sequence
    uint64_t helperIn = 0;        // input the helper could not deliver (its own count)
    uint64_t helperOut = 0;       // output past the room of a piece (the helper's own count)
    uint64_t lostWithHelper = 0;  // input two helpers in turn ended with, not sent a third time

    bool operator!=(const MidiLosses& other) const;
};

class RunReports {
  public:
    // Real-time: false when the ring is full (the record is counted as lost).
    bool push(const StreakReport& report);
    // The reader: false when there is none.
    bool pop(StreakReport* report);
    uint64_t lostReports() const { return lost_.load(std::memory_order_relaxed); }

    // Real-time: what the run could not carry, added to the counts.
    void addLosses(const MidiLosses& added);
    MidiLosses losses() const;

  private:
    static constexpr uint32_t kSlots = 64;
    StreakReport slots_[kSlots];
    std::atomic<uint32_t> written_{0};
    std::atomic<uint32_t> read_{0};
    std::atomic<uint64_t> lost_{0};
    std::atomic<uint64_t> pieceFull_{0};
    std::atomic<uint64_t> backlogFull_{0};
    std::atomic<uint64_t> hostFull_{0};
    std::atomic<uint64_t> helperIn_{0};
    std::atomic<uint64_t> helperOut_{0};
    std::atomic<uint64_t> lostWithHelper_{0};
};

}  // namespace bridge::plugin

#endif
