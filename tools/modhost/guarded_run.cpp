/*
 * Records how far the loading of a library has come and words a crash or a hang accordingly. The
 * loading side marks the active note through noteLibraryLoading and then noteLibraryLoaded, while
 * reportCrash and reportHang read the note passed to them and pick the message by its state. Both
 * reports go to stderr and return 1.
 */
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "tools/modhost/guarded_run.h"
#include "tools/modhost/number_text.h"

namespace modhost {

namespace {

// Not owned: the note must stay alive for as long as it is set here. While this is null, the
// marking functions do nothing.
GuardNote* activeNote = nullptr;

// The length is bounded by the field, so a name without a terminating zero is not read past its
// end.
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
    // One byte is kept for the terminator, and a longer path loses its end. The state changes
    // last, when the name the reports print is in place.
    const size_t length = std::min(path.size(), sizeof activeNote->library - 1);
    std::memcpy(activeNote->library, path.data(), length);
    activeNote->library[length] = '\0';
    activeNote->state = GuardNote::loading;
}

void noteLibraryLoaded() {
    if (activeNote != nullptr) {
        activeNote->state = GuardNote::loaded;
    }
}

int reportCrash(const char* name, const GuardNote& note, const std::string& how) {
    if (note.state == GuardNote::starting) {
        std::fprintf(stderr, "modhost %s: %s before it loaded a library\n", name, how.c_str());
    } else if (note.state == GuardNote::loading) {
        std::fprintf(stderr, "modhost: %s: the library %s as it loaded\n", libraryOf(note).c_str(),
                     how.c_str());
    } else {
        std::fprintf(stderr, "modhost: %s: the module %s in modhost %s\n", libraryOf(note).c_str(),
                     how.c_str(), name);
    }
    return 1;
}

int reportHang(const char* name, const GuardNote& note, double timeoutSeconds,
               const std::string& how) {
    if (note.state == GuardNote::loaded) {
        std::fprintf(stderr,
                     "modhost: %s: the module hung in modhost %s: no end within %s s "
                     "(--timeout), %s\n",
                     libraryOf(note).c_str(), name, secondsText(timeoutSeconds).c_str(),
                     how.c_str());
    } else if (note.state == GuardNote::loading) {
        // The time printed here is the larger of the timeout and kLoadSeconds, so a short
        // --timeout does not show up in this message. Once the library is loaded, the timeout
        // itself is printed.
        std::fprintf(stderr, "modhost: %s: the library hung as it loaded: no end within %s s, %s\n",
                     libraryOf(note).c_str(),
                     secondsText(std::max(timeoutSeconds, kLoadSeconds)).c_str(), how.c_str());
    } else {
        std::fprintf(stderr, "modhost %s: no end within %s s before it loaded a library, %s\n",
                     name, secondsText(std::max(timeoutSeconds, kLoadSeconds)).c_str(),
                     how.c_str());
    }
    return 1;
}

}  // namespace modhost
