// modhost play: drives a patch of modules with the messages of a Standard MIDI File, as a host
// would, and shows what the watched module made of them. The engine runs the blocks; the sinks
// wired here from the options turn what it reports into tables, pictures and files.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/file_kind.h"
#include "tools/midifile/midi_file.h"
#include "tools/modhost/cli/command_line.h"
#include "tools/modhost/cli/commands.h"
#include "tools/modhost/engine/engine.h"
#include "tools/modhost/engine/patch.h"
#include "tools/modhost/outputs/midi_file_sink.h"
#include "tools/modhost/outputs/output_file.h"
#include "tools/modhost/outputs/plot_sink.h"
#include "tools/modhost/outputs/svg_plot.h"
#include "tools/modhost/outputs/table_sink.h"
#include "tools/modhost/outputs/wav_sink.h"
#include "tools/modhost/play/play_options.h"
#include "tools/modhost/play/play_progress.h"
#include "tools/modhost/play/play_report.h"
#include "tools/modhost/play/sample_timeline.h"
#include "tools/modhost/play/wav_input.h"
#include "tools/modhost/process/guarded_run.h"
#include "tools/modhost/process/interruption.h"
#include "tools/modhost/text/csv_text.h"
#include "tools/modhost/text/number_text.h"
#include "tools/modhost/text/pin_text.h"

namespace modhost {

namespace {

// parsePlayOptions gets this text from runPlay. Some of what it states is settled by code below,
// such as the row every 0.1 s, the --seconds rounding and the last module as the default for
// --show, so a change there needs a change here.
const char kUsage[] =
    "usage: modhost play LIB [FILE.mid] [--seconds S] [--input PIN=FILE.wav[:CH]]...\n"
    "                    [--rate R] [--block B] [[--at SECONDS] --set NAME=VALUE]...\n"
    "                    [--inputs track|channel] [--csv FILE] [--every N] [--plot FILE.svg]\n"
    "                    [--wav FILE.wav [--gain FACTOR | --gain-db DB]] [--midi-out FILE.mid]\n"
    "                    [--midi-csv FILE]\n"
    "                    [--then LIB [--feed OUT=IN]... [--input PIN=FILE.wav[:CH]]...\n"
    "                     [[--at SECONDS] --set NAME=VALUE]...]...\n"
    "                    [--show K] [--timeout SECONDS]\n"
    "\n"
    "Plays a Standard MIDI File (format 0 or 1) and WAV files through a module as a host would:\n"
    "the file's ticks become sample-clock times through its tempo map, every message is sent as\n"
    "a MIDI event with its time stamp before the process call of the block it falls in, each\n"
    "sample-buffer input holds its block of samples before that call, and the blocks are\n"
    "processed one after the other. Prints what the module did: for sample-buffer outputs a row\n"
    "per message that changed them, with the value of each output read from its block right\n"
    "after the event (and with --every a row every N samples); for MIDI outputs each message the\n"
    "module sent, with its meaning. Outputs are sample-accurate: a value a module writes at an\n"
    "event shows from the clock it announced it at, so every render is the same at any --block.\n"
    "The MIDI file is optional: a module without MIDI input (an oscillator, an effect) plays for\n"
    "--seconds, or as long as its longest --input; a module without MIDI input gets no message\n"
    "of a file given, which then only sets the length.\n"
    "\n"
    "  --seconds S        the run lasts S seconds (the nearest sample), messages after it left\n"
    "                     out; without it the run lasts to its last message, --at or --input\n"
    "  --input PIN=FILE.wav[:CH]  feed the WAV file's samples, from its start, to sample-buffer\n"
    "                     input PIN (its name, or its number among the module's sample inputs\n"
    "                     from 1) of the module it follows, a block before each process call;\n"
    "                     CH (from 1) picks a channel of a file of several. 8, 16, 24 and\n"
    "                     32-bit integer and 32 and 64-bit float WAVs, plain or extensible, at\n"
    "                     --rate (nothing is resampled); after its end the input is silence;\n"
    "                     repeatable. Every sample input must be fed: by --input, or after a\n"
    "                     --then by the module before\n"
    "  --rate R           sample rate in Hz, 1 to 1000000 (default 44100)\n"
    "  --block B          samples per block, 1 to 1048576 (default 1024)\n"
    "  --set NAME=VALUE   store a parameter after open, then send its status Changed; NAME is\n"
    "                     the pin's name (trailing blanks need not be typed), VALUE a list item's\n"
    "                     name or value, or a number inside the pin's range; repeatable; it\n"
    "                     sets the module it follows (after a --then, that --then's module)\n"
    "  --at SECONDS       the --set right after it is stored at that time of the run (the\n"
    "                     nearest sample), then its status Changed, before any message of that\n"
    "                     sample; the run lasts at least until then\n"
    "  --inputs track     each track's messages on MIDI input number track (0-based), so that\n"
    "                     the selector's Select k+1 picks track k\n"
    "  --inputs channel   each channel's messages on input number channel-1 (0-based)\n"
    "  --csv FILE         write the printed rows as CSV (the output values' rows; for a module\n"
    "                     with no sample-buffer output, the rows of the messages it sent)\n"
    "  --every N          a row every N samples (clock 0, N, 2N, ...) in the table and CSV,\n"
    "                     \"sampled\", with each output's value there as played: what a module\n"
    "                     writes in its process routine; 0 for none. Default: every 0.1 s of\n"
    "                     the run for a shown module without MIDI input, none otherwise\n"
    "  --plot FILE.svg    draw each output over time, one lane per output: a step line through\n"
    "                     the values of the rows, or where the output changes between them (a\n"
    "                     signal) its lowest and highest sample in each pixel column\n"
    "  --wav FILE.wav     write every sample of every sample-buffer output, one channel per\n"
    "                     output in pin order, 32-bit float at the run's rate (a whole number),\n"
    "                     up to the run's last sample\n"
    "  --gain FACTOR      scale the WAV's samples (not the table or CSV) by FACTOR, above 0\n"
    "  --gain-db DB       the same in decibels (-20 is a factor of 0.1); one of the two\n"
    "  --midi-out FILE.mid  write the messages sent on the MIDI outputs as a Standard MIDI File\n"
    "                     (format 1, one track per output, named after it). One tick is one\n"
    "                     sample where the rate R allows it: a whole R with R/gcd(R,1000000) at\n"
    "                     most 32767 gives that many ticks per quarter at 1000000/gcd(R,1000000)\n"
    "                     microseconds per quarter (44100 Hz: 441 at 10000). Other rates get\n"
    "                     32767 ticks per quarter at floor(32767000000/R) microseconds (at most\n"
    "                     16777215), a tick at most a sample long, each clock at the nearest\n"
    "                     tick, halves up. System messages are left out (a warning counts them)\n"
    "  --midi-csv FILE    write the messages the module sent as CSV, as the table shows them:\n"
    "                     clock (the sample it was sent at), time (s), output (the pin's name),\n"
    "                     message (its bytes in hex), meaning, from input (the input whose event\n"
    "                     it answered, - when sent in the process call)\n"
    "  --then LIB         chain another module: the MIDI outputs of the one before feed its MIDI\n"
    "                     inputs (output k to input k), each message as an event at the clock it\n"
    "                     was sent with, in the same block, and its sample-buffer outputs feed\n"
    "                     its sample-buffer inputs the same way, each input holding the block\n"
    "                     the output played (the module before runs first: no block of delay);\n"
    "                     each Updating or Changed the module before announces on such an output\n"
    "                     reaches the input it feeds as a pin status event at its clock; an\n"
    "                     input fed by --input hears no status. Repeatable\n"
    "  --feed OUT=IN      after a --then: the module before's output OUT feeds this module's\n"
    "                     input IN, two pins of one kind, in place of output k to input k for\n"
    "                     that kind; each is a pin's name, or its number among the pins of its\n"
    "                     kind from 1, as info lists them (numbers alone name MIDI pins where\n"
    "                     both modules have them, sample-buffer pins otherwise); a sample input\n"
    "                     takes one feed; repeatable\n"
    "  --show K           the outputs shown and written are module K's (1 = LIB; default the\n"
    "                     last module of the chain)\n"
    "  --timeout SECONDS  time limit once the libraries have loaded (default 60)\n"
    "\n"
    "For example, the selector picking the file's second track into the decoder:\n"
    "  modhost play Module.so song.mid --inputs track --set Select=2 --then quorvel.so\n"
    "and the decoder's samples piped to sox:\n"
    "  modhost play quorvel.so song.mid --wav - | sox -t wav - song.flac\n"
    "The decoder on channel 1, then on channel 2 from 10 s on, its values as a WAV at full scale:\n"
    "  modhost play quorvel.so song.mid --set Channel=1 --at 10 --set Channel=2 \\\n"
    "      --wav song.wav --gain 5.9e-7\n"
    "A module with two MIDI outputs whose second feeds the decoder:\n"
    "  modhost play split.so song.mid --then quorvel.so --feed 2=1\n"
    "An LFO for 2 s, and the decoder's Status into a gain's input:\n"
    "  modhost play lfo.so --seconds 2 --set Rate=3 --plot lfo.svg\n"
    "  modhost play quorvel.so song.mid --then gain.so --feed Status=In --wav status.wav\n"
    "A stereo file's left channel through a gain:\n"
    "  modhost play gain.so --input In=song.wav:1 --set Gain=50 --wav quieter.wav\n"
    "\n"
    "A module whose last description is an auto-duplicated MIDI input gets as many of those\n"
    "inputs as --inputs needs (after a --then: as the module before has MIDI outputs); any\n"
    "other module gets one pin per description not skipped.\n"
    "\n"
    "Output files: a regular file, or a path with nothing at it, is written under FILE.part and\n"
    "renamed once complete, keeping the mode of the file it replaces; a symbolic link is followed\n"
    "and its target written. A FIFO, a character device or - (standard output) is written\n"
    "straight as it plays; a FIFO waits for its reader (that wait is not counted against\n"
    "--timeout). A WAV that cannot be rewound gets the header sox writes to a pipe. When an\n"
    "output is -, the table goes to standard error. Each output option is given once, and no two\n"
    "name the same file. The modules run in a child process: a crash or a hang of one is\n"
    "reported in one line.\n"
    "\n"
    "Exit codes: 0 success; 1 when a module wrote past a block, crashed or hung, or messages\n"
    "were dropped; 2 on bad input or an output that cannot be written (a full disk, a closed\n"
    "pipe), told in one line naming the path, with no .part file left; 130 when interrupted\n"
    "(Ctrl-C, or a second Ctrl-C for a module that does not come back), with no .part file\n"
    "left.\n";

// The input number counts from 0. By channel it is the low four bits of the message word, which in
// a MIDI status byte are the channel less one: status 0x93 is channel 4 and goes to input 3. By
// track it is the track's own number, and in Single mode everything goes to input 0.
int32_t inputOf(const midifile::MidiMessage& message, InputMode mode) {
    switch (mode) {
        case InputMode::Track:
            return message.track;
        case InputMode::Channel:
            return static_cast<int32_t>(message.word & 0x0Fu);
        case InputMode::Single:
            // Single leaves the switch for the return of 0 below. With no default label, a
            // compiler can warn when a mode is added and not handled here.
            break;
    }
    return 0;
}

// The file's messages on the sample clock, with the input each goes to. False with `error` for a
// file too long for the 32-bit clock, which is refused before anything runs.
bool timeMessages(const midifile::MidiFile& file, const PlayOptions& options,
                  std::vector<MidiEvent>* events, std::string* error) {
    // Turns ticks into samples at the run's rate; the same timeline gives the seconds for the
    // error text.
    const SampleTimeline timeline(file, options.rate);
    events->reserve(file.messages.size());
    for (const midifile::MidiMessage& message : file.messages) {
        const int64_t sample = timeline.sampleAt(message.tick);
        // The margin of one block keeps the end of the block a message falls in within 32 bits as
        // well. With 1024 samples per block the last sample accepted is 2147483647 - 1024 =
        // 2147482623. The braces make the subtraction 64-bit, like the sample it is compared with.
        if (sample > INT32_MAX - int64_t{options.block}) {
            *error = options.midi + ": lasts " + secondsText(timeline.secondsAt(message.tick)) +
                     " s, past the 32-bit sample clock at " + secondsText(options.rate) + " Hz";
            return false;
        }
        // The cast to 32 bits keeps the value because of the bound just checked. Events are
        // appended in the file's message order, and busiestBlock, runBlocks and lastSampleOf rely
        // on that order being by clock.
        events->push_back(
            {static_cast<int32_t>(sample), message.word, inputOf(message, options.inputMode)});
    }
    return true;
}

// How many MIDI inputs the first module must offer for these events; runPlay passes it to
// Patch::create.
int32_t inputsNeeded(const std::vector<MidiEvent>& events, InputMode mode) {
    // By channel the count is fixed at 16, one for each MIDI channel, whichever channels the file
    // uses.
    if (mode == InputMode::Channel) {
        return 16;
    }
    // Starts from one, so a run without messages still asks for one input. Otherwise it is the
    // highest input number plus one: messages on tracks 0 and 2 alone need 3 inputs, the middle
    // one staying unused.
    int32_t needed = 1;
    for (const MidiEvent& event : events) {
        needed = std::max(needed, event.input + 1);
    }
    return needed;
}

// The most messages that fall in one block.
size_t busiestBlock(const std::vector<MidiEvent>& events, int32_t block) {
    // A window from `first` to `e` slides over the events and holds those in the same block as
    // `e`. With 1024 samples per block, clocks 0, 500, 1023 and 1024 fall in blocks 0, 0, 0 and 1,
    // so the answer is 3. It needs the events ordered by clock, and gives 0 for none.
    size_t most = 0;
    for (size_t first = 0, e = 0; e < events.size(); ++e) {
        // Stops at the latest when `first` reaches `e`, since an event shares a block with itself.
        // `first` never moves back, so the whole scan takes linear time.
        while (events[first].clock / block != events[e].clock / block) {
            ++first;
        }
        most = std::max(most, e - first + 1);
    }
    return most;
}

// Each block's messages, then the block, until the block of the last message has run, or an
// interrupt or a failed write of `wav` stops the run early.
// A WAV file and the sample input it fills before each block.
struct FedInput {
    // Points into runPlay's vector of opened files, which must not be resized while the run lasts.
    WavInput* wav;
    // The engine's own buffer for that input, from Engine::sampleInput; it is refilled with one
    // block of samples before each runBlock.
    float* block;
};

// Each block's inputs and messages, then the block, until the block of the last sample has run,
// or an interrupt or a failed write of `wav` stops the run early. False with `error` when an
// input cannot be read.
bool runBlocks(Engine* engine, const std::vector<MidiEvent>& events,
               const std::vector<FedInput>& inputs, int64_t blocks, double seconds,
               const WavSink& wav, std::string* error) {
    Progress progress(blocks, seconds);
    const int32_t block = engine->settings().blockSize;
    // Carries over from block to block, so each message is fed once and the list is walked a
    // single time.
    size_t next = 0;
    for (int64_t b = 0; b < blocks; ++b) {
        // The inputs are filled before the block runs because the module reads them during it.
        // Each read takes the next `block` samples of the file, so one must be made for every
        // block, including blocks without messages.
        for (const FedInput& input : inputs) {
            if (!input.wav->read(input.block, block, error)) {
                return false;
            }
        }
        // The first clock after this block, in 64 bits so that the sum cannot overflow. With 1024
        // samples per block the first block takes clocks 0 to 1023, and a message at 1024 waits
        // for the second.
        const int64_t end = int64_t{engine->blockStart()} + block;
        // Looks no further than the first message past the block, which is right only while the
        // events are ordered by clock.
        while (next < events.size() && events[next].clock < end) {
            engine->feed(events[next]);
            ++next;
        }
        // Must follow the feeding: a message handed over after this call would miss the block its
        // clock lies in.
        engine->runBlock();
        progress.at(b);
        // Asked once per block, after it has run. An early stop also returns true, since false is
        // kept for an input that cannot be read; runPlay asks both conditions again to learn why
        // the run ended.
        if (interrupted() || wav.failed()) {
            return true;
        }
    }
    return true;
}

// The MIDI file's messages on the sample clock; no file, no messages.
bool readMessages(const PlayOptions& options, midifile::MidiFile* file,
                  std::vector<MidiEvent>* events, std::string* error) {
    // Leaves `file` and `events` as they came, empty, so the length must then come from --seconds,
    // a timed setting or an --input.
    if (options.midi.empty()) {
        return true;
    }
    // Opening a FIFO would wait for a writer.
    const std::string notFile = host::notRegularFile(options.midi);
    // The text says what the path is instead of a regular file; an empty text means it can be
    // read.
    if (!notFile.empty()) {
        *error = options.midi + ": " + notFile;
        return false;
    }
    midifile::ParseError parseError;
    if (!midifile::readMidiFile(options.midi, file, &parseError)) {
        *error = midifile::describeError(options.midi, parseError);
        return false;
    }
    // The messages keep only ticks until here; this step gives them clocks and can still refuse a
    // file that is too long.
    return timeMessages(*file, options, events, error);
}

// "--input In=tone.wav:2", as the person gave it.
std::string inputOption(const PlayOptions& options, const InputFile& input) {
    // `filled` is a position in the module's own list of filled inputs, not a pin number. The
    // option text is kept there for the messages of openInputs.
    return options.modules[input.module].filledInputs[input.filled].option;
}

// Opens each --input's file: a WAV at the run's rate, with the channel it names (or one only),
// and short enough for the 32-bit clock.
bool openInputs(const PlayOptions& options, std::vector<WavInput>* wavs, std::string* error) {
    // Sized once, before the files are opened, so that wavs[i] belongs to options.inputs[i]
    // everywhere below and its address stays good for the FedInput entries made later.
    wavs->resize(options.inputs.size());
    for (size_t i = 0; i < options.inputs.size(); ++i) {
        const InputFile& input = options.inputs[i];
        WavInput& wav = (*wavs)[i];
        if (!wav.open(input.path, error)) {
            return false;
        }
        const WavInput::Format& format = wav.format();
        const std::string option = inputOption(options, input);
        // An exact comparison: a WAV header holds a whole-number rate, so a fractional --rate
        // matches no file.
        if (static_cast<double>(format.rate) != options.rate) {
            *error = option + ": the file is at " + std::to_string(format.rate) +
                     " Hz and the run at " + secondsText(options.rate) +
                     " Hz; play does not resample (--rate " + std::to_string(format.rate) +
                     " plays it)";
            return false;
        }
        // Channel 0 means the option named none, which will do only for a file with one channel.
        // The message drops the first 8 characters of the option, the length of "--input ", so
        // "--input In=tone.wav" on a stereo file suggests "In=tone.wav:1 to :2". It relies on the
        // option text starting in just that way.
        if (input.channel == 0 && format.channels > 1) {
            *error = option + ": the file has " + std::to_string(format.channels) +
                     " channels; name one (" + option.substr(8) +
                     ":1 to :" + std::to_string(format.channels) + ")";
            return false;
        }
        // Channels count from 1 here, so the highest one accepted equals the file's channel count:
        // 3 is refused for a stereo file. An unnamed channel, 0, passes.
        if (static_cast<uint32_t>(input.channel) > format.channels) {
            *error = option + ": the file has " +
                     countOf(static_cast<int64_t>(format.channels), "channel");
            return false;
        }
        // The same limit as for messages in timeMessages, leaving one block of room below the end
        // of the 32-bit clock.
        if (format.frames > static_cast<uint64_t>(INT32_MAX - int64_t{options.block})) {
            *error = input.path + ": lasts " +
                     secondsText(static_cast<double>(format.frames) / options.rate) +
                     " s, past the 32-bit sample clock at " + secondsText(options.rate) + " Hz";
            return false;
        }
        // Turns the channel from counting from 1 to counting from 0, with an unnamed channel
        // becoming the first. The block size passed here is the count that runBlocks later asks
        // read for.
        wav.prepare(input.channel > 0 ? static_cast<uint32_t>(input.channel - 1) : 0,
                    options.block);
    }
    return true;
}

// The sample of the run's end: --seconds, or the last of the messages, the timed settings and
// the inputs. With --seconds the messages after it are left out.
bool lastSampleOf(const PlayOptions& options, const Engine& engine,
                  const std::vector<WavInput>& wavs, std::vector<MidiEvent>* events, int64_t* last,
                  std::string* error) {
    // A value above 0 means --seconds was given, and then it alone decides the length, even if an
    // input or a timed setting reaches further.
    if (options.seconds > 0) {
        // Rounds to the nearest sample, halves up, and stays a double until the limit is checked,
        // because converting a double that does not fit an integer is undefined. Half a second at
        // 44100 Hz is 22050 samples, so the last one is 22049. A time that rounds to 0 samples
        // still gives a run of one.
        const double samples = std::floor(options.seconds * options.rate + 0.5);
        if (samples > static_cast<double>(INT32_MAX - int64_t{options.block})) {
            *error = "--seconds " + secondsText(options.seconds) +
                     ": past the 32-bit sample clock at " + secondsText(options.rate) + " Hz";
            return false;
        }
        *last = std::max<int64_t>(static_cast<int64_t>(samples), 1) - 1;
        // Taking messages off the back is enough because they are ordered by clock. One exactly at
        // the last sample stays.
        while (!events->empty() && events->back().clock > *last) {
            events->pop_back();
        }
        return true;
    }
    *last = std::max<int64_t>(events->empty() ? 0 : events->back().clock, engine.lastTimedClock());
    // A file of N frames ends at sample N - 1. The cast to signed comes before the subtraction, so
    // an empty file gives -1 and does not lengthen the run, where an unsigned 0 would wrap to a
    // huge number.
    for (const WavInput& wav : wavs) {
        *last = std::max(*last, static_cast<int64_t>(wav.format().frames) - 1);
    }
    return true;
}

// "In from tone.wav (channel 1 of 2: 16-bit integer, 1.5 s)", for the report.
std::vector<std::string> inputLines(const PlayOptions& options, const Patch& patch,
                                    const std::vector<WavInput>& wavs) {
    std::vector<std::string> lines;
    for (size_t i = 0; i < options.inputs.size(); ++i) {
        const InputFile& input = options.inputs[i];
        const PatchModule& module = patch.module(input.module);
        // Two steps lead to the pin: filledInputs gives the input's number among the module's
        // sample inputs, and sampleInputs turns that into an index in the module's layout, where
        // its description is.
        const int32_t pin =
            module.roles.sampleInputs[static_cast<size_t>(module.filledInputs[input.filled])];
        const WavInput::Format& format = wavs[i].format();
        // The module is named, counting from 1, only when the patch has more than one. An unnamed
        // channel is shown as 1, which is the one openInputs chose for it.
        lines.push_back(
            (patch.size() > 1 ? "module " + std::to_string(input.module + 1) + "'s " : "") +
            trimmedName(module.instance->layout()[static_cast<size_t>(pin)].description.name) +
            " from " + input.path + " (channel " +
            std::to_string(input.channel > 0 ? input.channel : 1) + " of " +
            std::to_string(format.channels) + ": " + wavs[i].encodingText() + ", " +
            secondsText(static_cast<double>(format.frames) / options.rate) + " s)");
    }
    return lines;
}

// The two sinks, `wav` and `midi`, take their data while the engine runs; the three plain files
// are written in one go by commitOutputs. An output not asked for is never opened.
struct Outputs {
    OutputFile csv;
    OutputFile midiCsv;
    OutputFile plot;
    WavSink wav;
    MidiFileSink midi;
};

// Refuses a WAV or MIDI file the watched module has nothing for, or that could not hold the run.
bool checkRenders(const PlayOptions& options, const PatchModule& watched, int64_t frames,
                  std::string* error) {
    const std::string name = baseName(watched.setup.library);
    // One WAV channel for each sample-buffer output of the watched module.
    const auto channels = static_cast<int32_t>(watched.roles.sampleOutputs.size());
    if (!options.wav.empty()) {
        if (channels == 0) {
            *error = "--wav " + options.wav + ": " + name + " has no sample-buffer output";
            return false;
        }
        // A WAV header stores the rate as an integer. Converting to an integer and back drops a
        // fraction, so 44100.5 comes back as 44100 and is refused. openOutputs relies on this when
        // it casts the rate.
        if (options.rate != static_cast<double>(static_cast<int64_t>(options.rate))) {
            *error = "--wav " + options.wav + ": needs a whole-number --rate, not " +
                     secondsText(options.rate);
            return false;
        }
        // The limit depends on the channel count, since more channels make each frame larger. It
        // is checked before openOutputs, so a run that cannot fit is refused before an output is
        // opened.
        if (static_cast<uint64_t>(frames) > WavSink::maxFrames(channels)) {
            *error = "--wav " + options.wav + ": " + std::to_string(frames) + " frames of " +
                     std::to_string(channels) + " channels are more than a WAVE file holds";
            return false;
        }
    }
    // Both options write the messages sent on MIDI outputs, so they share one condition. --csv is
    // not checked here because commitOutputs picks rows for either kind of module. The pairs hold
    // pointers so that the paths are not copied.
    for (const auto& [option, path] :
         {std::pair{"--midi-out", &options.midiOut}, std::pair{"--midi-csv", &options.midiCsv}}) {
        if (!path->empty() && watched.roles.midiOutputs.empty()) {
            *error = std::string(option) + " " + *path + ": " + name + " has no MIDI output";
            return false;
        }
    }
    return true;
}

// Opens every output asked for (a FIFO's open waits for its reader).
bool openOutputs(const PlayOptions& options, const PatchModule& watched, Outputs* outputs,
                 std::string* error) {
    const auto channels = static_cast<int32_t>(watched.roles.sampleOutputs.size());
    // Opens in a fixed order and stops at the first failure, whose text is left in `error`. An
    // empty path counts as done. checkRenders must have run first: it makes sure that the rate
    // cast here is whole and that the watched module has outputs to write.
    return (options.csv.empty() || outputs->csv.open(options.csv, error)) &&
           (options.midiCsv.empty() || outputs->midiCsv.open(options.midiCsv, error)) &&
           (options.plot.empty() || outputs->plot.open(options.plot, error)) &&
           (options.wav.empty() ||
            outputs->wav.open(options.wav, channels, static_cast<uint32_t>(options.rate),
                              options.block, error)) &&
           (options.midiOut.empty() ||
            outputs->midi.open(options.midiOut, watched, options.rate, error));
}

// Each file asked for, complete under its own name; false with `error` for one that failed.
bool commitOutputs(const PlayOptions& options, const PatchModule& watched, const TableSink& table,
                   const PlotSink& plot, double seconds, double duration, Outputs* outputs,
                   std::string* error) {
    // The outputs streamed during the run are completed first. If one fails, the files below are
    // not written and `error` tells of that one alone.
    if (!(options.wav.empty() || outputs->wav.finish(error)) ||
        !(options.midiOut.empty() || outputs->midi.finish(error))) {
        return false;
    }
    const bool showsSamples = !watched.roles.sampleOutputs.empty();
    // The --csv file gets the output values' rows, or the sent messages when the watched module
    // has no sample-buffer output; --midi-csv gets the sent messages either way. The rows are
    // pointed to, not copied, as they stay in the table.
    for (const auto& [file, rows] :
         {std::pair{&outputs->csv, showsSamples ? &table.outputRows() : &table.sentRows()},
          std::pair{&outputs->midiCsv, &table.sentRows()}}) {
        // An open file stands for an option given, since openOutputs opens no others. Failure is
        // taken from commit, the call that also puts the file under its own name.
        if (file->isOpen()) {
            file->write(csvText(*rows));
            if (!file->commit(error)) {
                return false;
            }
        }
    }
    if (outputs->plot.isOpen()) {
        // Reads like "NAME playing song.mid at 44100 Hz", or "NAME playing for 2 s at 44100 Hz"
        // without a MIDI file, with "?" for a module that gives no name. The seconds end at the
        // run's last sample, while the drawing below spans `duration`, which is whole blocks.
        const std::string title =
            std::string(watched.properties.name != nullptr ? watched.properties.name : "?") +
            (options.midi.empty() ? " playing for " + secondsText(seconds) + " s"
                                  : " playing " + baseName(options.midi)) +
            " at " + secondsText(options.rate) + " Hz";
        outputs->plot.write(svgPlot(title, plot.lanes(), duration));
        if (!outputs->plot.commit(error)) {
            return false;
        }
    }
    return true;
}

// A fault in an output, or the interrupt that ended the run: one line, and the exit code.
int failedRun(const std::string& error) {
    // Asked before the error is looked at, so that a step that failed because of an interrupt,
    // such as waiting for a FIFO's reader, still ends with the exit code for interrupts. An empty
    // error is shown as "interrupted".
    if (interrupted()) {
        std::fprintf(stderr, "modhost %s: %s\n", commandName(),
                     error.empty() ? "interrupted" : error.c_str());
        return kInterruptedExit;
    }
    return badInput(error);
}

// The exit code of a run that went through, with a line on stderr for what went wrong in it.
int verdict(const PlayOptions& options, const Patch& patch, const Engine& engine,
            const Outputs& outputs) {
    // Only a warning: it does not change the exit code, and the checks below still follow.
    if (outputs.midi.leftOut() > 0) {
        std::fprintf(stderr,
                     "modhost: --midi-out %s: %llu sent messages are no channel messages and "
                     "were left out\n",
                     options.midiOut.c_str(),
                     static_cast<unsigned long long>(outputs.midi.leftOut()));
    }
    // The number of the module in the patch, or a negative one when no module did this. It is
    // asked before the dropped messages, so a run with both faults reports this one alone.
    const int32_t overrun = engine.moduleWritingPastBlocks();
    if (overrun >= 0) {
        std::fprintf(stderr, "modhost: %s wrote past the end of a sample block\n",
                     patch.module(static_cast<size_t>(overrun)).setup.library.c_str());
        return 1;
    }
    // The limit shown is the messagesPerBlock that runPlay worked out from the file's busiest
    // block.
    if (engine.droppedMessages() > 0) {
        std::fprintf(stderr, "modhost: %llu messages dropped, more than %zu in one block\n",
                     static_cast<unsigned long long>(engine.droppedMessages()),
                     engine.settings().messagesPerBlock);
        return 1;
    }
    return 0;
}

}  // namespace

// Refuses bad input in order of cost: options, then files, then modules, and opens outputs only
// when the length is known and they can hold the run. Then the blocks run, the report is printed,
// the files are completed and the exit code is settled. Failures before the outputs are opened go
// to badInput, later ones to failedRun, which tells an interrupt apart.
int runPlay(int argc, char** argv) {
    PlayOptions options;
    int exitCode = 0;
    if (!parsePlayOptions(argc, argv, kUsage, &options, &exitCode)) {
        return exitCode;
    }
    std::string error;
    catchInterrupts(commandName());

    midifile::MidiFile file;
    std::vector<MidiEvent> events;
    std::vector<WavInput> wavs;
    // Done before the patch is created, because the events decide how many MIDI inputs it needs.
    if (!readMessages(options, &file, &events, &error) || !openInputs(options, &wavs, &error)) {
        return badInput(error);
    }
    // Counts inputs over the whole file: messages that --seconds cuts off are still in `events`
    // here, so a shorter run does not change the pins the module gets.
    auto patch = Patch::create(options.modules, inputsNeeded(events, options.inputMode), &error);
    if (patch == nullptr) {
        return badInput(error);
    }
    EngineSettings settings;
    settings.sampleRate = options.rate;
    settings.blockSize = options.block;
    // The file's busiest block plus 4096 more: 12 messages at most in a block give 4108. Messages
    // beyond it are dropped, and verdict then fails the run.
    settings.messagesPerBlock = busiestBlock(events, options.block) + 4096;
    // --show counts from 1 and the patch from 0; 0 means the option was not given and picks the
    // last module.
    settings.watched = options.show > 0 ? static_cast<size_t>(options.show - 1) : patch->size() - 1;
    Engine engine(*patch);
    if (!engine.prepare(settings, &error)) {
        return badInput(error);
    }
    const PatchModule& watched = patch->module(settings.watched);
    // The run ends with its last sample, whatever the block size; the blocks run on to the end
    // of the block it falls in.
    int64_t lastSample = 0;
    if (!lastSampleOf(options, engine, wavs, &events, &lastSample, &error)) {
        return badInput(error);
    }
    // A host hands MIDI only to a module with a MIDI input; the file then only sets the length.
    if (patch->module(0).roles.midiInputs.empty()) {
        // Cleared only now, after lastSampleOf has taken the run's length from these messages.
        events.clear();
    }
    // The block holding the last sample is run whole. One second at 44100 Hz ends at sample 44099;
    // with 1024 samples per block, 44099 / 1024 is 43, so 44 blocks run.
    const int64_t blocks = lastSample / options.block + 1;
    // The time of all the blocks, for the progress and the plot. In that example it is 45056
    // samples, about 1.022 s.
    const double duration = static_cast<double>(blocks * options.block) / options.rate;
    // The time up to the last sample, exactly 1 s in that example and the same at any block size.
    const double seconds = static_cast<double>(lastSample + 1) / options.rate;
    auto outputs = std::make_unique<Outputs>();
    if (!checkRenders(options, watched, lastSample + 1, &error)) {
        return badInput(error);
    }
    if (!openOutputs(options, watched, outputs.get(), &error)) {
        // failedRun and not badInput, because opening may wait for a FIFO's reader and be
        // interrupted there.
        return failedRun(error);
    }
    outputs->wav.setGain(static_cast<float>(options.gain));
    // The last block usually runs past the end of the run, so the WAV is told its length: in the
    // example above 44100 of the 45056 samples.
    outputs->wav.setLength(static_cast<uint64_t>(lastSample + 1));
    // A module without MIDI input makes no message rows: rows every 0.1 s show its signal.
    const int64_t every = options.every >= 0 ? options.every
                          : watched.roles.midiInputs.empty()
                              ? std::max<int64_t>(std::llround(options.rate / 10), 1)
                              : 0;
    // A negative options.every means the option was not given, while 0 asks for no sampled rows.
    // The default of a tenth of a second is 4410 samples at 44100 Hz; below 5 Hz it would round to
    // 0, which would mean none, hence the minimum of 1.
    TableSink table(watched, options.rate, every, lastSample);
    PlotSink plot(watched, options.rate, blocks * options.block);
    // Added whatever the options are, since the printed report is made from it. The plot is always
    // built because commitOutputs takes it, but it listens only when asked for.
    engine.addSink(&table);
    if (!options.plot.empty()) {
        engine.addSink(&plot);
    }
    if (!options.wav.empty()) {
        engine.addSink(&outputs->wav);
    }
    if (!options.midiOut.empty()) {
        engine.addSink(&outputs->midi);
    }
    std::vector<FedInput> fed;
    for (size_t i = 0; i < options.inputs.size(); ++i) {
        const InputFile& input = options.inputs[i];
        const PatchModule& module = patch->module(input.module);
        // sampleInput takes the input's number among the module's sample inputs, the value
        // filledInputs holds, and not a layout index as inputLines needs.
        fed.push_back(
            {&wavs[i], engine.sampleInput(input.module,
                                          static_cast<size_t>(module.filledInputs[input.filled]))});
    }
    if (!runBlocks(&engine, events, fed, blocks, duration, outputs->wav, &error)) {
        return failedRun(error);
    }
    // Nothing has been printed or committed yet, so an interrupted run shows no report and
    // completes no file.
    if (interrupted()) {
        return failedRun("");
    }
    if (outputs->wav.failed()) {
        // The run stopped without an error text, as `failed` only says that a write went wrong;
        // finish is called to fill in `error`.
        outputs->wav.finish(&error);
        return failedRun(error);
    }

    // Goes to standard error when an output takes standard output, so the two do not mix. It comes
    // before commitOutputs, so the table is shown even if a file then fails.
    printPlayReport(writesStandardOutput(options) ? stderr : stdout, options,
                    options.midi.empty() ? nullptr : &file, inputLines(options, *patch, wavs),
                    *patch, settings.watched, table, seconds, duration, blocks);

    if (!commitOutputs(options, watched, table, plot, seconds, duration, outputs.get(), &error)) {
        return failedRun(error);
    }
    // Comes after the files are complete, so a run with dropped messages or an overrun block exits
    // with 1 but still leaves its output.
    return verdict(options, *patch, engine, *outputs);
}

}  // namespace modhost
