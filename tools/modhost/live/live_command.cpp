// modhost live: plays a module, or a chain of them, in real time as a JACK client.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tools/modhost/cli/chain_options.h"
#include "tools/modhost/cli/command_line.h"
#include "tools/modhost/cli/commands.h"
#include "tools/modhost/cli/gain_options.h"
#include "tools/modhost/live/jack_session.h"
#include "tools/modhost/live/live_run.h"
#include "tools/modhost/live/stop_signals.h"
#include "tools/modhost/live_patch/engine_patch.h"
#include "tools/modhost/text/number_text.h"

namespace modhost {

namespace {

// The option parser prints this text to whatever stream it hands the lambda in parseLiveOptions.
// Its figures and defaults are typed by hand, so they have to follow the code: the 1 to 64 of
// --inputs is checked in parseLiveOptions, and the default client name is the initial value in
// LiveOptions.
const char kUsage[] =
    "usage: modhost live LIB [--set NAME=VALUE]... [--inputs N]\n"
    "                    [--then LIB [--feed OUT=IN]... [--set NAME=VALUE]...]...\n"
    "                    [--name CLIENT] [--connect PORT=PORT]... [--gain FACTOR | --gain-db DB]\n"
    "                    [--print-outputs] [--stdin read|ignore]\n"
    "\n"
    "Plays a module in real time as one JACK client: a JACK MIDI input port per MIDI input and\n"
    "a JACK audio input port per sample-buffer input of the first module, a JACK audio output\n"
    "port per sample-buffer output and a JACK MIDI output port per MIDI output of the last\n"
    "module, each named after its pin (repeated pins numbered from 1). A module needs no MIDI\n"
    "input: an LFO plays on its own, an effect takes its signal through its audio input ports.\n"
    "The block size is the JACK period (up to 8192 frames; a longer one is refused, silent) and\n"
    "the sample rate the server's. In each period every MIDI message that arrived is sent to\n"
    "the module at the period's first frame plus its offset, each audio input port's samples\n"
    "are copied into its sample input's block (silence while nothing is connected to it), then\n"
    "the module is processed; the period's outputs are its blocks after that, and MIDI it sends\n"
    "goes out in the same period at its offset. A value a module writes at a message shows in\n"
    "its port from that message's frame on. A sample input hears no pin status: its module\n"
    "reads the block in its process routine.\n"
    "\n"
    "  --set NAME=VALUE   store a parameter after open, then send its status Changed (as in\n"
    "                     play); applies to the module it follows; repeatable\n"
    "  --inputs N         N copies (1 to 64) of the first module's auto-duplicated MIDI input\n"
    "  --then LIB         chain another module: the MIDI outputs of the one before feed its\n"
    "                     MIDI inputs (output k to input k) at the same clock, and its\n"
    "                     sample-buffer outputs its sample-buffer inputs (output k to input k),\n"
    "                     in the same period; each Updating or Changed the module before\n"
    "                     announces on such an output reaches the input it feeds as a pin\n"
    "                     status event at its clock\n"
    "  --feed OUT=IN      after a --then: the module before's output OUT feeds this module's\n"
    "                     input IN, two pins of one kind (MIDI, or sample-buffer), in place of\n"
    "                     output k to input k for that kind; each is a pin's name, or its number\n"
    "                     among the pins of its kind from 1, as info lists them (numbers alone\n"
    "                     name MIDI pins where both modules have them, sample-buffer pins\n"
    "                     otherwise); a sample input takes one feed; repeatable. A later\n"
    "                     module's sample inputs must all be fed\n"
    "  --gain FACTOR      scale the samples of the audio ports by FACTOR, above 0 (the decoder's\n"
    "                     values reach 1.7 million: --gain 5.9e-7 keeps them within full scale)\n"
    "  --gain-db DB       the same in decibels; one of the two\n"
    "  --name CLIENT      the JACK client's name, used exactly (default modhost, or the server's\n"
    "                     variant of it when that is taken)\n"
    "  --connect A=B      connect two ports on start: full JACK names (system:playback_1) or\n"
    "                     this client's own port names, its audio inputs among them\n"
    "                     (In=system:capture_1); either may be the output; repeatable (a\n"
    "                     connection between two other clients' ports is removed at exit)\n"
    "  --print-outputs    print each change of a sample-buffer output as CLOCK NAME VALUE\n"
    "                     (CLOCK the sample clock of the first sample holding the new value)\n"
    "  --stdin ignore     read no commands: run until a signal, with standard input closed or\n"
    "                     in the background (default: --stdin read)\n"
    "\n"
    "While it runs it reads commands on standard input, one a line (a \"> \" prompt when it is a\n"
    "terminal; lines of more than 4096 bytes are refused):\n"
    "  set NAME VALUE     change a parameter at the next period (or set NAME=VALUE; set @K NAME\n"
    "                     VALUE for module K of a chain), echoed as NAME = VALUE (@K NAME =\n"
    "                     VALUE in a chain); when changes come faster than the periods take\n"
    "                     them, reading waits: none is lost\n"
    "  params             each parameter of each module, its value and its allowed values\n"
    "                     (also: controls)\n"
    "  help               the commands\n"
    "  quit               stop, as Ctrl-C, SIGTERM or the end of the input do; every change\n"
    "                     read is applied first\n"
    "A second Ctrl-C (or SIGTERM) ends it at once, even with the server not answering. It prints\n"
    "the line of the period size again when the server changes it. On stopping it prints the\n"
    "periods run, the xruns (and the output changes it had no room to print), and the\n"
    "real-time thread's time per period. The server is JACK's default one, or the one\n"
    "JACK_DEFAULT_SERVER names; under PipeWire, run modhost with pw-jack.\n"
    "\n"
    "For example, an LFO without MIDI input on the first playback port:\n"
    "  modhost live lfo.so --set Rate=2 --connect Out=system:playback_1\n"
    "A gain between the first capture port and the first playback port:\n"
    "  modhost live gain.so --set Gain=50 --connect In=system:capture_1 \\\n"
    "      --connect Out=system:playback_1\n"
    "The decoder's Status into the gain's input, the gain's output to JACK:\n"
    "  modhost live quorvel.so --then gain.so --feed Status=In --connect Out=system:playback_1\n"
    "\n"
    "Exit code 0; 1 when the server went away or a module wrote past a block; 2 on bad input;\n"
    "128 + the signal after a second signal.\n";

// The initial values are what holds when an option is absent. An inputs of 0 therefore means that
// --inputs was not given, since the parser accepts nothing below 1. exactName becomes true only
// through --name, even if the name given there equals the default.
struct LiveOptions {
    std::vector<ModuleSetup> stages;
    int32_t inputs = 0;
    std::string name = "modhost";
    bool exactName = false;
    std::vector<std::string> connections;
    double gain = 1;
    bool printOutputs = false;
    bool readInput = true;
};

// Fills *options from the command line. On false, runLive returns *exitCode as it stands, so each
// way of failing has to leave the right code there. The handlers write through the options pointer
// while the parser runs, and chain and gain register theirs on construction, so both must exist
// before parse is called.
bool parseLiveOptions(int argc, char** argv, LiveOptions* options, int* exitCode) {
    OptionParser parser([](FILE* out) { std::fputs(kUsage, out); });
    std::vector<std::string> operands;
    const ChainOptions chain(&parser, &options->stages, &operands);
    const GainOptions gain(&parser, &options->gain);
    parser.option("--inputs", [options](const std::string& value, std::string* why) {
        int64_t inputs = 0;
        std::string error;
        // This looks at the stages collected up to this point of the command line, so the order of
        // the arguments matters: --inputs is accepted ahead of the first --then and refused after
        // it.
        if (options->stages.size() > 1) {
            *why = "belongs to the first module, before any --then";
            return false;
        }
        // parseInteger's own message stays in the local error; the user gets the shorter text in
        // *why. The upper bound of 64 also means the cast to int32_t below loses nothing.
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
        // JackSession::open turns this into JackUseExactName: a name already taken then makes the
        // open fail, where the default name lets the server pick a variant.
        options->exactName = true;
        return !value.empty();
    });
    parser.option("--connect", [options](const std::string& value, std::string*) {
        // The pair is kept as typed, in order and with repeats. JackSession::connect checks its
        // form and looks up both ports later, because this client's own ports do not exist yet
        // while options are parsed.
        options->connections.push_back(value);
        return true;
    });
    parser.flag("--print-outputs", &options->printOutputs);
    parser.option("--stdin", [options](const std::string& value, std::string* why) {
        *why = "takes read or ignore";
        // Any word other than read clears readInput, but a word that is neither read nor ignore
        // also returns false.
        options->readInput = value == "read";
        return value == "read" || value == "ignore";
    });
    // The && chain stops at the first failure, so a later check cannot replace the exit code of an
    // earlier one. takeLibraries comes last because it works on the operands that parse has
    // collected.
    return parser.parse(argc, argv, &operands, exitCode) && gain.check(exitCode) &&
           chain.takeLibraries(1, "needs one LIB", exitCode);
}

// Libjack's own messages would be lines of their own on stderr (and its notes on stdout, among
// the outputs); ours say what went wrong.
void quietJack(const char*) {}

// One decimal is kept: 34560 ns gives "34.6". The result is a std::string by value, so the c_str()
// pointers printSummary takes from several calls stay valid until its printf returns.
std::string microseconds(double nanoseconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", nanoseconds / 1000.0);
    return text;
}

void printSummary(const live::JackSession& session, live::StopReason reason, bool printOutputs) {
    // Indexed by the numeric value of StopReason, so the texts must stay in the order of its
    // enumerators, and a new reason needs its text here or the lookup reads past the array.
    static const char* const reasons[] = {"end of input", "quit", "signal", "server gone"};
    const live::PeriodTimes& times = session.times();
    // The counters are uint64_t, whose underlying type differs between platforms; the casts make
    // the arguments match %llu on each of them.
    std::printf("stopped (%s): %llu periods, %llu xruns", reasons[static_cast<int>(reason)],
                static_cast<unsigned long long>(session.periods()),
                static_cast<unsigned long long>(session.xruns()));
    if (printOutputs) {
        std::printf(", %llu output changes dropped (no room to print them)",
                    static_cast<unsigned long long>(session.droppedOutputChanges()));
    }
    std::printf("\n");
    // The three medians are taken from separate measurements, so host plus module need not add up
    // to the total.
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

// Needs an open client with registered ports: the format line takes the name the server actually
// granted, and the port lines ask JACK for full names that contain it.
void printStart(const live::JackSession& session, bool readInput) {
    std::printf("modhost live: %s\n", session.formatText().c_str());
    for (const std::string& line : session.portLines()) {
        std::printf("  %s\n", line.c_str());
    }
    std::printf(readInput ? "running: 'help' lists the commands; Ctrl-C or end of input stops\n"
                          : "running: Ctrl-C or SIGTERM stops\n");
    // Standard output is fully buffered when it goes to a pipe or a file; without the flush, a
    // program waiting for the "running" line might not see it while the session plays.
    std::fflush(stdout);
}

// The client library has been seen to hang in jack_client_close when many clients leave a
// server at once. Everything is done and reported by then, so a close that does not return in a
// few seconds ends the program with the code it would have had.
void closeWithin(live::JackSession* session, int exitCode) {
    // _exit discards unwritten stdio buffers, so whatever has been printed must be flushed before
    // the timer starts.
    std::fflush(stdout);
    std::fflush(stderr);
    // The timer is never cancelled: once close returns, the process has to finish within what is
    // left of the five seconds or it is ended here. exitCode is captured by value because the
    // detached thread can outlive this call. The delay must stay longer than the two seconds
    // JackSession::close may itself wait for a departed server.
    std::thread([exitCode] {
        std::this_thread::sleep_for(std::chrono::seconds(5));
        _exit(exitCode);
    }).detach();
    session->close();
}

}  // namespace

// Builds the patch, then the session that plays it, and hands control to LiveRun until there is a
// reason to stop. Setup failures before that leave through badInput; after it, result collects the
// exit code while the shutdown steps go on, so one problem does not keep the others from being
// reported.
int runLive(int argc, char** argv) {
    LiveOptions options;
    int exitCode = 0;
    if (!parseLiveOptions(argc, argv, &options, &exitCode)) {
        return exitCode;
    }
    std::string error;
    // Declared before the session, and so destroyed after it: the session keeps a plain pointer to
    // the patch, and its destructor may still close the patch through stop.
    auto patch = live::EnginePatch::create(options.stages, options.inputs, &error);
    if (patch == nullptr) {
        return badInput(error);
    }
    // These hooks belong to the library and not to a client, so they can be set before the open,
    // whose own messages would otherwise get through.
    jack_set_error_function(&quietJack);
    jack_set_info_function(&quietJack);
    live::JackSession session(patch.get());
    // The gain and the watch flag are plain members without synchronisation, so both are set
    // before activate starts the periods.
    session.setGain(static_cast<float>(options.gain));
    if (options.printOutputs) {
        session.watchOutputs();
    }
    // Each step needs the one before: ports need a client, and activate needs the blocks sized by
    // registerPorts. The || chain stops at the first failure, so error holds that step's message,
    // and the session's destructor closes a client that was already opened.
    if (session.open(options.name, options.exactName, &error) !=
            live::JackSession::OpenFailure::None ||
        !session.registerPorts(&error) || !session.activate(&error)) {
        return badInput(error);
    }
    // This has to follow activate, since JACK connects only the ports of active clients.
    for (const std::string& pair : options.connections) {
        if (!session.connect(pair, &error)) {
            // Pairs handled before the failing one may have linked two other clients' ports; stop
            // removes those links, which would otherwise outlast this program.
            session.stop();
            return badInput(error);
        }
    }
    live::catchStopSignals();
    printStart(session, options.readInput);
    live::LiveRun run(*patch, session, options.readInput);
    const live::StopReason reason = run.run();
    int result = 0;
    if (reason == live::StopReason::ServerGone) {
        // The reason can be an empty string but not null, so testing its first character decides
        // whether a colon and the text follow "went away".
        const char* why = session.serverGoneReason();
        std::fprintf(stderr, "modhost live: the JACK server went away%s%s\n",
                     *why != '\0' ? ": " : "", why);
        result = 1;
    }
    // No period runs after stop, so printChanges can empty a ring that nothing fills any more and
    // the summary reads final counts. Printing earlier could miss the changes of the last periods.
    session.stop();
    run.printChanges();
    printSummary(session, reason, options.printOutputs);
    // Asked after stop has closed the modules, so a write made in the last period still counts.
    if (!patch->blocksIntact()) {
        std::fprintf(stderr, "modhost live: a module wrote past the end of a sample block\n");
        result = 1;
    }
    // Comes last because it may end the process itself; it gets result so that a forced end
    // reports the same code as the return below.
    closeWithin(&session, result);
    return result;
}

}  // namespace modhost
