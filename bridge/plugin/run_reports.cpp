/*
 * Passes streak records through a ring whose two indices run freely and are reduced only to pick a
 * slot, and loss counts through independent atomics.
 */
#include "bridge/plugin/run_reports.h"

namespace bridge::plugin {

bool MidiLosses::operator!=(const MidiLosses& other) const {
    return pieceFull != other.pieceFull || backlogFull != other.backlogFull ||
           hostFull != other.hostFull || helperIn != other.helperIn ||
           helperOut != other.helperOut || lostWithHelper != other.lostWithHelper;
}

bool RunReports::push(const StreakReport& report) {
    const uint32_t written = written_.load(std::memory_order_relaxed);
    // Unsigned subtraction holds when the index wraps: written 2 and read 4294967294 give 4
    // waiting. The slots stay in step too, as 64 divides 2^32.
    if (written - read_.load(std::memory_order_acquire) >= kSlots) {
        lost_.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    slots_[written % kSlots] = report;
    // Released after the slot is filled, so that pop, which acquires this index, reads a whole
    // record.
    written_.store(written + 1, std::memory_order_release);
    return true;
}

bool RunReports::pop(StreakReport* report) {
    const uint32_t read = read_.load(std::memory_order_relaxed);
    if (read == written_.load(std::memory_order_acquire)) {
        return false;
    }
    *report = slots_[read % kSlots];
    // Given back only after the copy: push may overwrite the slot once it sees this.
    read_.store(read + 1, std::memory_order_release);
    return true;
}

void RunReports::addLosses(const MidiLosses& added) {
    const auto add = [](std::atomic<uint64_t>& count, uint64_t more) {
        if (more != 0) {
            count.fetch_add(more, std::memory_order_relaxed);
        }
    };
    add(pieceFull_, added.pieceFull);
    add(backlogFull_, added.backlogFull);
    add(hostFull_, added.hostFull);
    add(helperIn_, added.helperIn);
    add(helperOut_, added.helperOut);
    add(lostWithHelper_, added.lostWithHelper);
}

MidiLosses RunReports::losses() const {
    // Loaded one by one, not as a snapshot: a run adding meanwhile may show in some counts and not
    // yet in others.
    MidiLosses now;
    now.pieceFull = pieceFull_.load(std::memory_order_relaxed);
    now.backlogFull = backlogFull_.load(std::memory_order_relaxed);
    now.hostFull = hostFull_.load(std::memory_order_relaxed);
    now.helperIn = helperIn_.load(std::memory_order_relaxed);
    now.helperOut = helperOut_.load(std::memory_order_relaxed);
    now.lostWithHelper = lostWithHelper_.load(std::memory_order_relaxed);
    return now;
}

}  // namespace bridge::plugin
