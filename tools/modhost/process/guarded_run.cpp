/*
 * Keeps the record of how far a guarded command got, and turns it into a time limit and a one-line
 * report. The command's side writes its progress into the active GuardNote; the waiting side hands
 * the same note to GuardTimer while the child runs, and to one of the report functions once it has
 * ended. The note's state decides both which limit applies and whom the message blames.
 */
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "tools/modhost/process/guarded_run.h"
#include "tools/modhost/text/number_text.h"

namespace modhost {

namespace {

// Not owned: the note must stay mapped for as long as the functions below may write to it.
GuardNote* activeNote = nullptr;

// The read is bounded by the array, so it stays inside the note even if no terminator is there.
std::string libraryOf(const GuardNote& note) {
    return std::string(note.library, strnlen(note.library, sizeof note.library));
}

}  // namespace

void setActiveGuardNote(GuardNote* note) {
    activeNote = note;
}

void noteLibraryLoading(const std::string& path) {
    if (activeNote == nullptr) {
        return;
    }
    // A chain loads several: the note names them all, in order.
    std::string names = activeNote->libraries > 0 ? libraryOf(*activeNote) + ", " + path : path;
    // At most 1023 bytes are kept, leaving room for the terminator copied below; a longer list is
    // cut, though libraries still counts every load.
    names.resize(std::min(names.size(), sizeof activeNote->library - 1));
    std::memcpy(activeNote->library, names.c_str(), names.size() + 1);
    activeNote->libraries += 1;
    activeNote->state = GuardNote::loading;
}

void noteLibraryLoaded() {
    if (activeNote != nullptr) {
        activeNote->state = GuardNote::loaded;
    }
}

void noteCommandFinished() {
    if (activeNote != nullptr) {
        activeNote->state = GuardNote::finished;
    }
}

// A flag, not a count: the first false ends the wait, however many trues came before.
void noteWaiting(bool waiting) {
    if (activeNote != nullptr) {
        activeNote->waiting = waiting ? 1 : 0;
    }
}

namespace {

const char* theModule(const GuardNote& note) {
    return note.libraries > 1 ? "a module of the chain" : "the module";
}

// A timeout of 3 gives 10 here, one of 60 stays 60.
double loadLimit(double timeoutSeconds) {
    return std::max(timeoutSeconds, kLoadSeconds);
}

}  // namespace

GuardTimer::GuardTimer(double timeoutSeconds)
    : timeoutSeconds_(timeoutSeconds), start_(Clock::now()), last_(start_) {}

// With a timeout of 5, a library seen loaded at 8 s and 2 s of waiting after that, time is up at
// 15 s.
bool GuardTimer::expired(const GuardNote& note) {
    const Clock::time_point now = Clock::now();
    if (note.waiting != 0) {
        // The whole interval since the previous call counts as waiting, so the result is only as
        // fine as the polling.
        waited_ += now - last_;
    }
    // Moves on even when nothing waits; otherwise a later wait would be credited with working time
    // too.
    last_ = now;
    if (!loaded_ && note.state >= GuardNote::loaded) {
        // The work's time starts now; waiting before it was loading's.
        loaded_ = true;
        start_ = now;
        waited_ = {};
    }
    const double limit = loaded_ ? timeoutSeconds_ : loadLimit(timeoutSeconds_);
    return std::chrono::duration<double>(now - start_ - waited_).count() >= limit;
}

// A finished command is not set apart here: a crash after it returned still gives 1.
int reportCrash(const char* name, const GuardNote& note, const std::string& how) {
    const std::string libraries = libraryOf(note);
    if (note.state == GuardNote::starting) {
        std::fprintf(stderr, "modhost %s: %s before it loaded a library\n", name, how.c_str());
    } else if (note.state == GuardNote::loading) {
        std::fprintf(stderr, "modhost %s: %s: the library %s as it loaded\n", name,
                     libraries.c_str(), how.c_str());
    } else {
        std::fprintf(stderr, "modhost %s: %s: %s %s\n", name, libraries.c_str(), theModule(note),
                     how.c_str());
    }
    return 1;
}

// The finished state is tested first, so a command's own nonzero code passes through without a
// message.
int reportEnding(const char* name, const GuardNote& note, int exitCode) {
    if (note.state == GuardNote::finished) {
        return exitCode;
    }
    const std::string how =
        exitCode == 0 ? "ended without a result" : "exited with code " + std::to_string(exitCode);
    const std::string libraries = libraryOf(note);
    if (note.state == GuardNote::starting) {
        std::fprintf(stderr, "modhost %s: %s before it loaded a library\n", name, how.c_str());
        return 1;
    }
    if (note.state == GuardNote::loading) {
        std::fprintf(stderr, "modhost %s: %s: %s\n", name, libraries.c_str(), how.c_str());
        return 2;
    }
    std::fprintf(stderr, "modhost %s: %s: %s %s\n", name, libraries.c_str(), theModule(note),
                 how.c_str());
    return 1;
}

int reportHang(const char* name, const GuardNote& note, double timeoutSeconds,
               const std::string& how) {
    const std::string libraries = libraryOf(note);
    if (note.state >= GuardNote::loaded) {
        std::fprintf(stderr, "modhost %s: %s: %s hung: no end within %s s (--timeout), %s\n", name,
                     libraries.c_str(), theModule(note), secondsText(timeoutSeconds).c_str(),
                     how.c_str());
    } else if (note.state == GuardNote::loading) {
        std::fprintf(
            stderr, "modhost %s: %s: the library hung as it loaded: no end within %s s, %s\n", name,
            libraries.c_str(), secondsText(loadLimit(timeoutSeconds)).c_str(), how.c_str());
    } else {
        std::fprintf(stderr, "modhost %s: no end within %s s before it loaded a library, %s\n",
                     name, secondsText(loadLimit(timeoutSeconds)).c_str(), how.c_str());
    }
    return 1;
}

}  // namespace modhost
