// modhost live: plays a module, or a chain of them, in real time as a JACK client.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tools/modhost/chain_options.h"
#include "tools/modhost/command_line.h"
#include "tools/modhost/commands.h"
#include "tools/modhost/gain_options.h"
#include "tools/modhost/live/engine_patch.h"
#include "tools/modhost/live/input_line.h"
#include "tools/modhost/live/jack_session.h"

namespace modhost {

namespace {

const char kUsage[] =
    "usage: modhost live LIB [--set NAME=VALUE]... [--inputs N]\n"
    "                    [--then LIB [--feed OUT=IN]... [--set NAME=VALUE]...]...\n"
    "                    [--name CLIENT] [--connect PORT=PORT]... [--gain FACTOR | --gain-db DB]\n"
    "\n"
    "Plays a module in real time as one JACK client: a JACK MIDI input port per MIDI input of\n"
    "the first module, a JACK audio output port per sample-buffer output and a JACK MIDI output\n"
    "port per MIDI output of the last module, each named after its pin (repeated pins numbered\n"
    "from 1). The block size is the JACK period (up to 8192 frames; a longer one is refused,\n"
    "silent) and the sample rate the server's. In each period every MIDI message that arrived\n"
    "is sent to the module at the period's first frame plus its offset, then the module is\n"
    "processed; the period's outputs are its blocks after that, and MIDI it sends goes out in\n"
    "the same period at its offset. A value a module writes at a message shows in its port from\n"
    "that message's frame on.\n"
    "\n"
    "  --set NAME=VALUE   store a parameter after open, then send its status Changed (as in\n"
    "                     play); applies to the module it follows; repeatable\n"
    "  --inputs N         N copies (1 to 64) of the first module's auto-duplicated MIDI input\n"
    "  --then LIB         chain another module: the MIDI outputs of the one before feed its\n"
    "                     MIDI inputs (output k to input k) at the same clock, in the same period\n"
    "  --feed OUT=IN      after a --then: the module before's MIDI output OUT (from 1) feeds\n"
    "                     this module's MIDI input IN (from 1) instead; repeatable\n"
    "  --gain FACTOR      scale the samples of the audio ports by FACTOR, above 0 (the decoder's\n"
    "                     values reach 1.7 million: --gain 5.9e-7 keeps them within full scale)\n"
    "  --gain-db DB       the same in decibels; one of the two\n"
    "  --name CLIENT      the JACK client's name, used exactly (default modhost, or the server's\n"
    "                     variant of it when that is taken)\n"
    "  --connect A=B      connect two ports on start: full JACK names (system:playback_1) or\n"
    "                     this client's own port names; either may be the output; repeatable\n"
    "\n"
    "While it runs, lines on standard input change parameters at the next period:\n"
    "  set NAME VALUE     (or set NAME=VALUE; set @K NAME VALUE for module K of a chain)\n"
    "  quit               stop, as Ctrl-C, SIGTERM or the end of the input do\n"
    "On stopping it prints the periods run, the xruns and the real-time thread's time per\n"
    "period. The server is JACK's default one, or the one JACK_DEFAULT_SERVER names; under\n"
    "PipeWire, run modhost with pw-jack.\n"
    "Exit code 0; 1 when a module wrote past a block; 2 on bad input.\n";

struct LiveOptions {
    std::vector<ModuleSetup> stages;
    int32_t inputs = 0;
    std::string name = "modhost";
    bool exactName = false;
    std::vector<std::string> connections;
    double gain = 1;
};

bool parseLiveOptions(int argc, char** argv, LiveOptions* options, int* exitCode) {
    OptionParser parser([](FILE* out) { std::fputs(kUsage, out); });
    std::vector<std::string> operands;
    const ChainOptions chain(&parser, &options->stages, &operands);
    const GainOptions gain(&parser, &options->gain);
    parser.option("--inputs", [options](const std::string& value, std::string* why) {
        int64_t inputs = 0;
        std::string error;
        if (options->stages.size() > 1) {
            *why = "belongs to the first module, before any --then";
            return false;
        }
        if (!parseInteger("--inputs", value, 1, 64, &inputs, &error)) {
            *why = "needs a whole number from 1 to 64";
            return false;
        }
        options->inputs = static_cast<int32_t>(inputs);
        return true;
    });
    parser.option("--name", [options](const std::string& value, std::string* why) {
        *why = "needs a client name";
        options->name = value;
        options->exactName = true;
        return !value.empty();
    });
    parser.option("--connect", [options](const std::string& value, std::string*) {
        options->connections.push_back(value);
        return true;
    });
    return parser.parse(argc, argv, &operands, exitCode) && gain.check(exitCode) &&
           chain.takeLibraries(1, "needs one LIB", exitCode);
}

volatile sig_atomic_t stopSignal = 0;

void onStopSignal(int signal) {
    stopSignal = signal;
}

void catchStopSignals() {
    struct sigaction action {};
    action.sa_handler = &onStopSignal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: the wait for input returns, and the loop sees the signal.
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

// Libjack's own messages would be lines of their own on stderr; ours say what went wrong.
void quietJack(const char*) {}

enum class StopReason { EndOfInput, Quit, Signal, ServerGone };

// One line typed while it runs: a change queued for the next period, or a message and on.
bool handleLine(const std::string& line, int64_t number, live::LivePatch& patch,
                live::JackSession& session) {
    live::InputCommand command;
    std::string error;
    live::PatchSetting setting{};
    if (!live::parseInputLine(line, &command, &error) ||
        (command.kind == live::InputCommand::Kind::Set &&
         !patch.resolveSetting(command.module, command.name, command.value, &setting, &error))) {
        std::fprintf(stderr, "modhost live: input line %lld: %s\n", static_cast<long long>(number),
                     error.c_str());
        return true;
    }
    if (command.kind == live::InputCommand::Kind::Quit) {
        return false;
    }
    if (command.kind == live::InputCommand::Kind::Set && !session.queueSetting(setting)) {
        std::fprintf(stderr, "modhost live: input line %lld: too many changes at once, dropped\n",
                     static_cast<long long>(number));
    }
    return true;
}

StopReason runUntilStopped(live::LivePatch& patch, live::JackSession& session) {
    live::InputLines input;
    int64_t lineNumber = 0;
    while (true) {
        if (stopSignal != 0) {
            return StopReason::Signal;
        }
        if (session.serverGone()) {
            return StopReason::ServerGone;
        }
        std::vector<std::string> lines;
        const bool more = input.poll(100, &lines);
        for (const std::string& line : lines) {
            if (!handleLine(line, ++lineNumber, patch, session)) {
                return StopReason::Quit;
            }
        }
        if (!more) {
            return StopReason::EndOfInput;
        }
    }
}

std::string microseconds(double nanoseconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", nanoseconds / 1000.0);
    return text;
}

void printSummary(const live::JackSession& session, StopReason reason) {
    static const char* const reasons[] = {"end of input", "quit", "signal", "server gone"};
    const live::PeriodTimes& times = session.times();
    std::printf("stopped (%s): %llu periods, %llu xruns\n", reasons[static_cast<int>(reason)],
                static_cast<unsigned long long>(session.periods()),
                static_cast<unsigned long long>(session.xruns()));
    std::printf(
        "real-time thread per period: median %s us, worst %s us (host median %s us, module "
        "median %s us)\n",
        microseconds(times.total.medianNanoseconds()).c_str(),
        microseconds(static_cast<double>(times.total.worstNanoseconds())).c_str(),
        microseconds(times.host.medianNanoseconds()).c_str(),
        microseconds(times.module.medianNanoseconds()).c_str());
    if (session.droppedMessages() > 0) {
        std::printf("dropped %llu MIDI messages (longer than 3 bytes, or past a period's room)\n",
                    static_cast<unsigned long long>(session.droppedMessages()));
    }
}

void printStart(const live::JackSession& session) {
    std::printf("modhost live: client %s, %u Hz, periods of %u frames\n",
                session.clientName().c_str(), session.sampleRate(), session.blockSize());
    for (const std::string& line : session.portLines()) {
        std::printf("  %s\n", line.c_str());
    }
    std::printf("running: 'set NAME VALUE' changes a parameter; Ctrl-C or end of input stops\n");
    std::fflush(stdout);
}

// The client library has been seen to hang in jack_client_close when many clients leave a
// server at once. Everything is done and reported by then, so a close that does not return in a
// few seconds ends the program with the code it would have had.
void closeWithin(live::JackSession* session, int exitCode) {
    std::fflush(stdout);
    std::fflush(stderr);
    std::thread([exitCode] {
        std::this_thread::sleep_for(std::chrono::seconds(5));
        _exit(exitCode);
    }).detach();
    session->close();
}

}  // namespace

int runLive(int argc, char** argv) {
    LiveOptions options;
    int exitCode = 0;
    if (!parseLiveOptions(argc, argv, &options, &exitCode)) {
        return exitCode;
    }
    std::string error;
    auto patch = live::EnginePatch::create(options.stages, options.inputs, &error);
    if (patch == nullptr) {
        return badInput(error);
    }
    jack_set_error_function(&quietJack);
    jack_set_info_function(&quietJack);
    live::JackSession session(patch.get());
    session.setGain(static_cast<float>(options.gain));
    if (session.open(options.name, options.exactName, &error) !=
            live::JackSession::OpenFailure::None ||
        !session.registerPorts(&error) || !session.activate(&error)) {
        return badInput(error);
    }
    for (const std::string& pair : options.connections) {
        if (!session.connect(pair, &error)) {
            session.stop();
            return badInput(error);
        }
    }
    catchStopSignals();
    printStart(session);
    const StopReason reason = runUntilStopped(*patch, session);
    if (reason == StopReason::ServerGone) {
        const char* why = session.serverGoneReason();
        std::fprintf(stderr, "modhost live: the JACK server went away%s%s\n",
                     *why != '\0' ? ": " : "", why);
    }
    session.stop();
    printSummary(session, reason);
    const int result = patch->blocksIntact() ? 0 : 1;
    if (result != 0) {
        std::fprintf(stderr, "modhost live: a module wrote past the end of a sample block\n");
    }
    closeWithin(&session, result);
    return result;
}

}  // namespace modhost
