/*
 * Drives a playing session from the main thread: it sleeps in poll, prints what the periods have
 * put in the ring, then reads typed lines and hands each to handleLine with the run itself as the
 * ConsoleHost. While queue() and settle() wait, they go through the same sleep-and-print cycle, so
 * output keeps draining then too. Whether to stop is asked afresh of the signal flag and the
 * session at each turn.
 */
#include "tools/modhost/live/live_run.h"

#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "tools/modhost/live/stop_signals.h"
#include "tools/modhost/text/number_text.h"

namespace modhost::live {

LiveRun::LiveRun(const LivePatch& patch, JackSession& session, bool readInput)
    : patch_(patch),
      session_(session),
      readInput_(readInput),
      terminal_(readInput && isatty(STDIN_FILENO) != 0) {}

StopReason LiveRun::run() {
    prompt();
    while (!stopping()) {
        const bool inputReady = sleep(readInput_);
        printChanges();
        if (!inputReady) {
            continue;
        }
        std::vector<InputLine> lines;
        const bool more = input_.read(&lines);
        for (const InputLine& line : lines) {
            const LineOutcome outcome = handleLine(line, ++lineNumber_, patch_, this);
            if (outcome != LineOutcome::Go) {
                // A quit counts only once the queued changes are applied; when that is cut short,
                // or the outcome is Stop, reason() gives the result.
                return outcome == LineOutcome::Quit && settle() ? StopReason::Quit : reason();
            }
        }
        if (!lines.empty()) {
            prompt();
        }
        printChanges();
        if (!more) {
            return settle() ? StopReason::EndOfInput : reason();
        }
    }
    return reason();
}

bool LiveRun::queue(const PatchSetting& setting) {
    if (session_.queueSetting(setting)) {
        return true;
    }
    // Raised before the retry in the loop condition, so room made since the first failure is found
    // by that retry and not slept through.
    session_.awaitSettings(true);
    bool queued = false;
    while (!(queued = session_.queueSetting(setting)) && !stopping()) {
        // Standard input stays unwatched here: further typed lines wait until this one is
        // finished.
        sleep(false);
        printChanges();
    }
    session_.awaitSettings(false);
    return queued;
}

bool LiveRun::settle() {
    if (!session_.settingsApplied()) {
        session_.awaitSettings(true);
        while (!session_.settingsApplied() && !stopping()) {
            sleep(false);
            printChanges();
        }
        session_.awaitSettings(false);
        // Asked again instead of stopping(): changes applied just as a stop arrived still count as
        // settled.
        if (!session_.settingsApplied()) {
            return false;
        }
    }
    printChanges();
    return true;
}

void LiveRun::printChanges() {
    OutputChange change{};
    bool printed = false;
    while (session_.popOutputChange(&change)) {
        std::printf("%d %s %s\n", change.clock, session_.outputName(change.output).c_str(),
                    shortestFloat(change.value).c_str());
        printed = true;
    }
    if (printed) {
        std::fflush(stdout);
    }
}

bool LiveRun::sleep(bool withInput) {
    const int signals = stopSignalDescriptor();
    const int loss = session_.serverLossDescriptor();
    const int connection = session_.serverConnectionDescriptor();
    const int news = session_.newsDescriptor();
    pollfd files[5];
    nfds_t count = 0;
    for (const auto& [file, events] : {std::pair<int, short>{signals, POLLIN},
                                       {loss, POLLIN},
                                       {connection, POLLRDHUP},
                                       {news, POLLIN}}) {
        if (file >= 0) {
            files[count++] = {file, events, 0};
        }
    }
    const nfds_t input = count;
    if (withInput) {
        files[count++] = {input_.file(), POLLIN, 0};
    }
    // Without a descriptor for each of them (the system gave none), the flags are looked at
    // every 20 ms instead.
    const bool allWatched = signals >= 0 && loss >= 0 && news >= 0;
    // A timeout and an interrupting signal both come back as no input, and the caller's loop then
    // looks at the flags.
    if (::poll(files, count, allWatched ? -1 : 20) <= 0) {
        return false;
    }
    for (nfds_t k = 0; k < input; ++k) {
        if (files[k].revents == 0) {
            continue;
        }
        if (files[k].fd == connection) {
            session_.connectionClosed();
        } else if (files[k].fd == news) {
            session_.clearNews();
        }
    }
    // Any event counts, not just POLLIN: a closed pipe may report only a hang-up, and the read
    // must still see the end. Without `withInput` that entry was never filled, so the flag is
    // tested first.
    return withInput && files[input].revents != 0;
}

bool LiveRun::stopping() const {
    return stopSignal() != 0 || session_.serverGone();
}

StopReason LiveRun::reason() const {
    // The server's loss wins when a signal came too.
    return session_.serverGone() ? StopReason::ServerGone : StopReason::Signal;
}

void LiveRun::prompt() {
    if (terminal_) {
        std::fputs("> ", stdout);
    }
    std::fflush(stdout);
}

}  // namespace modhost::live
