/*
 * Redraws one stderr line with the share of blocks played, touching the terminal only when the
 * whole percent changes, and erases it on destruction. The constructor decides once whether to
 * show anything, and both at and the destructor obey that flag.
 */
#include "tools/modhost/play/play_progress.h"

#include <cstdio>

#if defined(_WIN32)
#include <io.h>
#define MODHOST_ISATTY _isatty
#define MODHOST_FILENO _fileno
#else
#include <unistd.h>
#define MODHOST_ISATTY isatty
#define MODHOST_FILENO fileno
#endif

namespace modhost {

Progress::Progress(int64_t blocks, double seconds)
    : blocks_(blocks),
      seconds_(seconds),
      shown_(blocks >= 20000 && MODHOST_ISATTY(MODHOST_FILENO(stderr)) != 0) {}

Progress::~Progress() {
    if (shown_) {
        std::fprintf(stderr, "\r\033[K");
    }
}

void Progress::at(int64_t block) {
    if (!shown_) {
        return;
    }
    // A shown run has at least 20000 blocks, so the divisor is never zero; block 250 of 20000
    // gives 1.
    const int percent = static_cast<int>(block * 100 / blocks_);
    if (percent != percent_) {
        percent_ = percent;
        std::fprintf(stderr, "\rmodhost: playing %3d%% (%.1f of %.1f s)", percent,
                     seconds_ * percent / 100, seconds_);
        std::fflush(stderr);
    }
}

}  // namespace modhost
