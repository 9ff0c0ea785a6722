// modhost play: drives a module with the messages of a Standard MIDI File, as a host would, and
// shows what the module made of them.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <io.h>
// Windows spells these two calls with a leading underscore; the macros give Progress one spelling
// for both platforms.
#define MODHOST_ISATTY _isatty
#define MODHOST_FILENO _fileno
#else
#include <unistd.h>
#define MODHOST_ISATTY isatty
#define MODHOST_FILENO fileno
#endif

#include "host/host_instance.h"
#include "host/pin_layout.h"
#include "tools/midifile/midi_file.h"
#include "tools/modhost/command_line.h"
#include "tools/modhost/commands.h"
#include "tools/modhost/file_kind.h"
#include "tools/modhost/library_loading.h"
#include "tools/modhost/midi_text.h"
#include "tools/modhost/number_text.h"
#include "tools/modhost/parameter_setting.h"
#include "tools/modhost/pin_text.h"
#include "tools/modhost/sample_timeline.h"
#include "tools/modhost/svg_plot.h"

namespace modhost {

namespace {

// The limits and defaults quoted for --rate and --block repeat those in parseOptions and Options,
// so a change to one place needs the other.
const char kUsage[] =
    "usage: modhost play LIB FILE.mid [--rate R] [--block B] [--set NAME=VALUE]...\n"
    "                    [--inputs track|channel] [--csv FILE] [--plot FILE.svg]\n"
    "                    [--timeout SECONDS]\n"
    "\n"
    "Plays a Standard MIDI File (format 0 or 1) through a module as a host would: the file's\n"
    "ticks become sample-clock times through its tempo map, every message is sent as a MIDI\n"
    "event with its time stamp before the process call of the block it falls in, and the blocks\n"
    "are processed one after the other. Prints what the module did: for sample-buffer outputs a\n"
    "row per message that changed them, with the value of each output read from its block right\n"
    "after the event; for MIDI outputs each message the module sent, with its meaning.\n"
    "\n"
    "  --rate R           sample rate in Hz, 1 to 1000000 (default 44100)\n"
    "  --block B          samples per block, 1 to 1048576 (default 1024)\n"
    "  --set NAME=VALUE   store a parameter after open, then send its status Changed; NAME is\n"
    "                     the pin's name (trailing blanks need not be typed), VALUE a list item's\n"
    "                     name or value, or a number inside the pin's range; repeatable\n"
    "  --inputs track     each track's messages on MIDI input number track (0-based), so that\n"
    "                     the selector's Select k+1 picks track k\n"
    "  --inputs channel   each channel's messages on input number channel-1 (0-based)\n"
    "  --csv FILE         write the printed rows as CSV\n"
    "  --plot FILE.svg    draw each output over time, one lane per output\n"
    "  --timeout SECONDS  time limit once the library has loaded (default 60)\n"
    "\n"
    "A module whose last description is an auto-duplicated MIDI input gets as many of those\n"
    "inputs as --inputs needs; any other module gets one pin per description not skipped.\n"
    "The module runs in a child process: a crash or a hang of it is reported in one line.\n"
    "Exit code 0; 1 when the module wrote past a block, crashed or hung; 2 on bad input.\n";

enum class InputMode { Single, Track, Channel };

// The parsed command line. An empty csv or plot means that file is not written, and settings keep
// the order in which they were typed, which is also the order they are stored in the module.
struct Options {
    std::string library;
    std::string midi;
    double rate = 44100;
    int32_t block = 1024;
    std::vector<ParameterSetting> settings;
    InputMode inputs = InputMode::Single;
    std::string csv;
    std::string plot;
};

// Walks the arguments once; what no option claims becomes an operand. A true result from
// takeOption means the option was recognised, not that its value is usable: a failure shows in
// error, so each branch tests that first. For this to work error must be empty on entry. After a
// false return options may be partly filled.
bool parseOptions(int argc, char** argv, Options* options, std::string* error) {
    std::vector<std::string> positional;
    for (int i = 0; i < argc; ++i) {
        std::string value;
        if (takeOption(argc, argv, &i, "--rate", &value, error)) {
            if (!error->empty() || !parseNumber("--rate", value, 1, 1e6, &options->rate, error)) {
                return false;
            }
        } else if (takeOption(argc, argv, &i, "--block", &value, error)) {
            int64_t block = 0;
            if (!error->empty() || !parseInteger("--block", value, 1, 1 << 20, &block, error)) {
                return false;
            }
            // The limit of 1 << 20 fits in 32 bits, so the cast loses nothing.
            options->block = static_cast<int32_t>(block);
        } else if (takeOption(argc, argv, &i, "--set", &value, error)) {
            ParameterSetting setting;
            if (!error->empty() || !parseSetting(value, &setting, error)) {
                return false;
            }
            options->settings.push_back(setting);
        } else if (takeOption(argc, argv, &i, "--inputs", &value, error)) {
            if (!error->empty()) {
                return false;
            }
            if (value == "track") {
                options->inputs = InputMode::Track;
            } else if (value == "channel") {
                options->inputs = InputMode::Channel;
            } else {
                *error = "--inputs " + value + ": needs track or channel";
                return false;
            }
        } else if (takeOption(argc, argv, &i, "--csv", &options->csv, error) ||
                   takeOption(argc, argv, &i, "--plot", &options->plot, error)) {
            // The path has already gone straight into options, so only the error is left to test.
            if (!error->empty()) {
                return false;
            }
        } else if (argv[i][0] == '-' && argv[i][1] != '\0') {
            *error = std::string("play: unknown option ") + argv[i] + " (modhost play --help)";
            return false;
        } else {
            // A lone "-" arrives here as an operand, because only a dash with something after it
            // counts as an option.
            positional.push_back(argv[i]);
        }
    }
    // Exactly two operands are accepted, so a third is refused just like a missing one.
    if (positional.size() != 2) {
        *error = "play: needs LIB and FILE.mid (modhost play --help)";
        return false;
    }
    options->library = positional[0];
    options->midi = positional[1];
    return true;
}

// Picks the MIDI input, counted from 0, that a message is sent to. runPlay uses it twice, to size
// the module's inputs and to send, so both must pass the same mode.
int32_t inputOf(const midifile::MidiMessage& message, InputMode mode) {
    switch (mode) {
        case InputMode::Track:
            return message.track;
        case InputMode::Channel:
            // The status byte is the lowest byte of the word and its low four bits are the
            // channel: status 0x93 gives input 3, which is channel 4 as musicians count.
            return static_cast<int32_t>(message.word & 0x0Fu);
        case InputMode::Single:
            break;
    }
    return 0;
}

// Decides whether the pin count may grow to suit --inputs. Only the last description is looked at,
// and it must be in use, auto-duplicated, an input and MIDI all at once; an auto-duplicated pin of
// another type does not qualify.
bool autoDuplicatedMidiInput(const std::vector<PinDescription>& descriptions) {
    if (descriptions.empty()) {
        return false;
    }
    const PinDescription& last = descriptions.back();
    return !isSkipped(last) && (last.flags & PinFlagAutoDuplicate) != 0 &&
           last.direction == PinDirection::Input && last.dataType == PinDataType::Midi;
}

// Returns the text as it is unless it holds a comma, a quote or a line feed, or has a blank at
// either end. Such text is put in quotes with inner quotes doubled, so a"b becomes "a""b". The
// blanks count because pin names can end in them.
std::string csvField(const std::string& text) {
    // The empty test comes before front() and back(), which are undefined on an empty string.
    if (text.find_first_of(",\"\n") == std::string::npos &&
        (text.empty() || (text.front() != ' ' && text.back() != ' '))) {
        return text;
    }
    std::string out = "\"";
    for (char c : text) {
        out += c == '"' ? "\"\"" : std::string(1, c);
    }
    return out + "\"";
}

using Row = std::vector<std::string>;

// Replaces the file at path with one line per row, each field passed through csvField. Rows may
// differ in length, as nothing here pads them.
bool writeCsv(const std::string& path, const std::vector<Row>& rows, std::string* error) {
    // Binary mode keeps line ends as a single line feed on Windows too.
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) {
        *error = path + ": cannot write: " + std::strerror(errno);
        return false;
    }
    for (const Row& row : rows) {
        for (size_t c = 0; c < row.size(); ++c) {
            std::fprintf(out, "%s%s", c == 0 ? "" : ",", csvField(row[c]).c_str());
        }
        std::fputc('\n', out);
    }
    // Buffered text may reach the disk only at closing, so a full disk can first show up here.
    if (std::fclose(out) != 0) {
        *error = path + ": cannot write: " + std::strerror(errno);
        return false;
    }
    return true;
}

// Accepts both kinds of slash on every platform. A path without one comes back whole, and a path
// that ends in one gives an empty string.
std::string baseName(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Only a count of 1 takes the singular, so zero reads as "0 tracks". A word with one form is
// passed twice, as for sysex.
std::string plural(int64_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// "Strip Out␣=1 (Timing)": a parameter as stored now, with its list item's name.
std::string parameterText(const host::PinSlot& slot) {
    // The value is read from the module's own variable at the time of the call, so it reflects
    // what the module holds after the run, not what --set asked for.
    int16_t value = 0;
    std::memcpy(&value, slot.description.variable, sizeof value);
    std::string text = visibleName(slot.description.name) + "=" + std::to_string(value);
    PinChoices choices;
    std::string ignored;
    if (parameterChoices(slot.description.listText, &choices, &ignored)) {
        for (const ListItem& item : choices.items) {
            // A name that merely repeats the number is left out. If no item matches, or the list
            // cannot be read, the plain number is enough and the reason is dropped.
            if (item.value == value && item.name != std::to_string(value)) {
                return text + " (" + item.name + ")";
            }
        }
    }
    return text;
}

// Progress on stderr while a long run goes on, only when a person watches it.
class Progress {
  public:
    // Whether to show anything is settled here once, so a short run or redirected stderr gets no
    // control characters at all.
    Progress(int64_t blocks, double seconds)
        : blocks_(blocks),
          seconds_(seconds),
          shown_(blocks >= 20000 && MODHOST_ISATTY(MODHOST_FILENO(stderr)) != 0) {}
    void at(int64_t block) {
        if (!shown_) {
            return;
        }
        // The block number stays below blocks_, so the line runs from 0 to 99. percent_ starts at
        // -1, which makes the very first call draw 0%.
        const int percent = static_cast<int>(block * 100 / blocks_);
        if (percent != percent_) {
            percent_ = percent;
            std::fprintf(stderr, "\rmodhost: playing %3d%% (%.1f of %.1f s)", percent,
                         seconds_ * percent / 100, seconds_);
            std::fflush(stderr);
        }
    }
    ~Progress() {
        if (shown_) {
            // Goes back to the start of the line and erases to its end, leaving nothing in front
            // of later output.
            std::fprintf(stderr, "\r\033[K");
        }
    }

  private:
    int64_t blocks_;
    double seconds_;
    bool shown_;
    int percent_ = -1;
};

}  // namespace

// Runs the command in stages: read the options and the file, place each message on the sample
// clock, build the module, play block by block, print, then write the files. What can be refused
// from the input alone is refused before the module is opened. Returns 0 on success, 1 if a sample
// block was overrun, and badInput's code for a refusal.
int runPlay(int argc, char** argv) {
    if (wantsHelp(argc, argv)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    Options options;
    std::string error;
    if (!parseOptions(argc, argv, &options, &error)) {
        return badInput(error);
    }

    // Opening a FIFO would wait for a writer.
    const std::string notFile = notRegularFile(options.midi);
    if (!notFile.empty()) {
        return badInput(options.midi + ": " + notFile);
    }
    midifile::MidiFile file;
    midifile::ParseError parseError;
    if (!midifile::readMidiFile(options.midi, &file, &parseError)) {
        return badInput(midifile::describeError(options.midi, parseError));
    }
    auto library = loadModuleLibrary(options.library, &error);
    if (library == nullptr) {
        return badInput(error);
    }
    // Zeroed first, so that name is null and prints as "?" should the call leave it untouched.
    ModuleProperties properties{};
    library->getModuleProperties(0, &properties);

    // The times first: a file too long for the 32-bit sample clock is refused before anything
    // runs.
    const SampleTimeline timeline(file, options.rate);
    std::vector<int32_t> samples;
    samples.reserve(file.messages.size());
    int32_t inputsNeeded = 1;
    for (const midifile::MidiMessage& message : file.messages) {
        const int64_t sample = timeline.sampleAt(message.tick);
        // One block of room is kept below the 32-bit limit so that block ends fit as well. With
        // 1024-sample blocks the last accepted sample is 2147482623, about 13.5 hours at 44100 Hz.
        if (sample > INT32_MAX - int64_t{options.block}) {
            return badInput(
                options.midi + ": lasts " + secondsText(timeline.secondsAt(message.tick)) +
                " s, past the 32-bit sample clock at " + secondsText(options.rate) + " Hz");
        }
        samples.push_back(static_cast<int32_t>(sample));
        // Inputs count from 0, so a message on input 3 needs four of them. In track mode the
        // highest track that holds a message decides.
        inputsNeeded = std::max(inputsNeeded, inputOf(message, options.inputs) + 1);
    }
    if (options.inputs == InputMode::Channel) {
        // Channel mode takes all sixteen inputs even if the file uses fewer channels, so the pin
        // layout does not vary with the file.
        inputsNeeded = 16;
    }

    // The pin count: as described, or with one repeated MIDI input per input the run uses.
    int32_t pinCount = 0;
    {
        // This instance only serves to read the pin descriptions. The real one needs its pin count
        // at creation, and that count depends on them.
        auto probe = host::HostInstance::create(*library, host::HostOptions(), &error);
        if (probe == nullptr) {
            return badInput(error);
        }
        const std::vector<PinDescription> descriptions = probe->describePins();
        pinCount = host::describedPinCount(descriptions);
        if (autoDuplicatedMidiInput(descriptions)) {
            // The described count already includes the repeated input once, hence the minus one: 5
            // described pins and 16 inputs make 20.
            pinCount += inputsNeeded - 1;
        }
    }
    host::HostOptions hostOptions;
    hostOptions.pinCount = pinCount;
    hostOptions.recordRequests = false;
    auto instance = host::HostInstance::create(*library, hostOptions, &error);
    if (instance == nullptr) {
        return badInput(error);
    }
    instance->setSampleRate(static_cast<float>(options.rate));
    instance->setBlockSize(options.block);
    instance->prepare();
    const std::vector<host::PinSlot>& layout = instance->layout();
    std::vector<ResolvedSetting> resolved;
    // Settings are resolved against the layout before the module is opened, so a bad name or value
    // in any of them ends the command before the first is stored.
    for (const ParameterSetting& setting : options.settings) {
        ResolvedSetting one{};
        if (!resolveSetting(layout, setting, &one, &error)) {
            return badInput(error);
        }
        resolved.push_back(one);
    }

    std::vector<int32_t> sampleOutputs;
    std::vector<int32_t> midiOutputs;
    std::vector<int32_t> parameters;
    for (size_t pin = 0; pin < layout.size(); ++pin) {
        const PinDescription& description = layout[pin].description;
        // Slots with a negative description index stay out of all three lists, so they appear in
        // no table, lane or parameter text.
        if (layout[pin].descriptionIndex < 0) {
            continue;
        }
        if (description.direction == PinDirection::Output) {
            if (description.dataType == PinDataType::SampleBuffer) {
                sampleOutputs.push_back(static_cast<int32_t>(pin));
            } else if (description.dataType == PinDataType::Midi) {
                midiOutputs.push_back(static_cast<int32_t>(pin));
            }
        } else if (description.dataType == PinDataType::Int16 && description.variable != nullptr) {
            // The null test on variable is what lets parameterText copy from it without one of its
            // own.
            parameters.push_back(static_cast<int32_t>(pin));
        }
    }

    // Holds the status changes and MIDI messages the module asks the host for. It is cleared
    // before each event, so what it contains right after sendMidi is the module's answer to that
    // event. What open and the settings caused is dropped by the first clear.
    std::vector<host::HostRequest> pending;
    instance->setRequestObserver([&pending](const host::HostRequest& request) {
        if (request.opcode == HostOpcode::setPinStatus || request.opcode == HostOpcode::sendMidi) {
            pending.push_back(request);
        }
    });
    instance->open();
    for (const ResolvedSetting& setting : resolved) {
        // Stored only after open, and in the order typed, so the last of several values for one
        // parameter is the one that stays.
        instance->setParameter(setting.pin, setting.value);
    }
    // Reads an output as text at an offset within the current block. An output without a block or
    // data gives "-", and the offset is held to the block's last sample.
    auto valueAt = [&](int32_t pin, int32_t offset) {
        host::SampleBlock* block = instance->block(pin);
        if (block == nullptr || block->data() == nullptr) {
            return std::string("-");
        }
        return shortestFloat(block->data()[std::min(offset, block->samples() - 1)]);
    };

    // What the module did, row by row.
    std::vector<Row> table = {{"clock", "time (s)", "message", "meaning"}};
    std::vector<PlotLane> lanes;
    // Columns and lanes are added in the order of sampleOutputs. The message loop fills cells and
    // lanes by that same index, so the order must match in both places.
    for (int32_t pin : sampleOutputs) {
        const char* name = layout[static_cast<size_t>(pin)].description.name;
        table[0].push_back(name != nullptr ? name : "(null)");
        PlotLane lane;
        lane.name = trimmedName(layout[static_cast<size_t>(pin)].description.name);
        host::SampleBlock* block = instance->block(pin);
        // The level before the first event is the block's first sample as it stands after open and
        // the settings, or 0 when there is no block.
        lane.initial = block != nullptr && block->data() != nullptr ? block->data()[0] : 0.0;
        lanes.push_back(lane);
    }
    std::vector<Row> sent = {{"clock", "time (s)", "output", "message", "meaning", "from input"}};
    std::vector<PlotLane> midiLanes;
    // One lane per MIDI output, in the order of midiOutputs, because points are added later by
    // that index.
    for (int32_t pin : midiOutputs) {
        PlotLane lane;
        lane.name = trimmedName(layout[static_cast<size_t>(pin)].description.name);
        lane.kind = PlotLane::Kind::Events;
        lane.unit = "note-on key";
        midiLanes.push_back(lane);
    }

    // Takes the last message as the latest, which needs file.messages to be in time order. The
    // single forward index next depends on the same order.
    const int64_t lastSample = samples.empty() ? 0 : samples.back();
    // Counts up to and including the block of the last message: with 1024-sample blocks, a last
    // sample of 1023 gives 1 block and 1024 gives 2. A file without messages still runs one block.
    const int64_t blocks = lastSample / options.block + 1;
    // Covers whole blocks, so it can be longer than the music: 2 blocks of 1024 at 44100 Hz last
    // about 0.046 seconds.
    const double duration = static_cast<double>(blocks * options.block) / options.rate;
    int64_t accepted = 0;
    size_t next = 0;
    {
        // The braces around the loop end the progress line before the report is printed, as both
        // may go to the same terminal.
        Progress progress(blocks, duration);
        for (int64_t b = 0; b < blocks; ++b) {
            const int64_t start = b * options.block;
            // Sends the messages whose sample lies in this block. The end is exclusive, so with
            // 1024-sample blocks sample 1024 belongs to the second block. next carries over from
            // block to block, so each message is sent once.
            while (next < samples.size() && samples[next] < start + options.block) {
                const midifile::MidiMessage& message = file.messages[next];
                const int32_t clock = samples[next];
                const int32_t input = inputOf(message, options.inputs);
                // Without this, answers to the previous message would be credited to this one.
                pending.clear();
                instance->sendMidi(clock, static_cast<int32_t>(message.word), input);
                const double seconds = clock / options.rate;
                bool statusSent = false;
                for (const host::HostRequest& request : pending) {
                    if (request.opcode == HostOpcode::setPinStatus) {
                        statusSent = true;
                        continue;
                    }
                    const auto word = static_cast<uint32_t>(request.value);
                    // The time stamp of a sent message travels as an integer in the pointer field.
                    // It is converted back here and never followed as an address.
                    const auto at =
                        static_cast<int32_t>(reinterpret_cast<uintptr_t>(request.pointer));
                    // The index comes from the module, so it is checked against the layout before
                    // the name is looked up; one out of range is shown by its number.
                    const std::string output =
                        request.index >= 0 && static_cast<size_t>(request.index) < layout.size()
                            ? trimmedName(
                                  layout[static_cast<size_t>(request.index)].description.name)
                            : "pin " + std::to_string(request.index);
                    // Clock and time are those the module stamped on its message, which can differ
                    // from the clock of the event that caused it. The last column tells which
                    // input that event arrived on.
                    sent.push_back({std::to_string(at), secondsText(at / options.rate), output,
                                    messageHex(word), describeMessage(word),
                                    std::to_string(input)});
                    for (size_t m = 0; m < midiOutputs.size(); ++m) {
                        // The bytes are packed from the lowest up: status, key, velocity. In
                        // 0x00643C90 that is a note-on with key 60 and velocity 100. A note-on
                        // with velocity 0 means note-off in MIDI, so it draws no point.
                        const unsigned velocity = (word >> 16) & 0x7Fu;
                        if (midiOutputs[m] == request.index && (word & 0xF0u) == 0x90 &&
                            velocity > 0) {
                            midiLanes[m].points.push_back(
                                {at / options.rate, static_cast<double>((word >> 8) & 0x7Fu)});
                        }
                    }
                }
                // The observer lets only two kinds of request through, so entries without a status
                // change must be sent MIDI.
                const bool forwarded = pending.size() > 0 && !statusSent;
                // A message that brought no status change gets no row, so the table lists changes
                // rather than the whole file.
                if (statusSent && !sampleOutputs.empty()) {
                    Row row = {std::to_string(clock), secondsText(seconds),
                               messageHex(message.word), describeMessage(message.word)};
                    // Position inside the current block: clock 2500 with 1024-sample blocks starts
                    // from 2048 and gives 452.
                    const int32_t offset = static_cast<int32_t>(clock - start);
                    for (size_t o = 0; o < sampleOutputs.size(); ++o) {
                        row.push_back(valueAt(sampleOutputs[o], offset));
                        host::SampleBlock* block = instance->block(sampleOutputs[o]);
                        if (block != nullptr && block->data() != nullptr) {
                            lanes[o].points.push_back(
                                {seconds, block->data()[std::min(offset, block->samples() - 1)]});
                        }
                    }
                    table.push_back(row);
                }
                // A message counts once, even if it both changed a status and was forwarded.
                accepted += statusSent || forwarded ? 1 : 0;
                ++next;
            }
            // Comes after all events of the block have been sent. The table's values were read
            // before this call, straight after each event.
            instance->process();
            progress.at(b);
        }
    }

    std::printf("%s (%s) playing %s\n", properties.name != nullptr ? properties.name : "?",
                baseName(options.library).c_str(), options.midi.c_str());
    std::printf(
        "file: format %d, %s, %d ticks per quarter, %s, %s; skipped %s and %s\n", file.format,
        plural(file.trackCount, "track", "tracks").c_str(), file.division,
        plural(static_cast<int64_t>(file.messages.size()), "message", "messages").c_str(),
        plural(static_cast<int64_t>(file.tempos.size()), "tempo change", "tempo changes").c_str(),
        plural(file.sysexSkipped, "sysex", "sysex").c_str(),
        plural(file.metaSkipped, "other meta event", "other meta events").c_str());
    std::string parameterLine;
    for (int32_t pin : parameters) {
        // The leading blank separates the entries and also follows the semicolon that is put in
        // front when there is at least one.
        parameterLine += " " + parameterText(layout[static_cast<size_t>(pin)]);
    }
    std::printf(
        "host: %s Hz, blocks of %d samples, %d pins, %s%s\n", secondsText(options.rate).c_str(),
        options.block, pinCount,
        options.inputs == InputMode::Single
            ? "all messages on input 0"
            : (options.inputs == InputMode::Track ? "input = track" : "input = channel - 1"),
        parameterLine.empty() ? "" : (";" + parameterLine).c_str());
    std::printf("\n");
    if (!sampleOutputs.empty()) {
        printColumns(table, "");
    }
    if (!midiOutputs.empty()) {
        // Two tables get a blank line between them; a single one needs none.
        if (!sampleOutputs.empty()) {
            std::printf("\n");
        }
        printColumns(sent, "");
    }
    std::printf("\n%s of %s %s; %s s in %s\n", plural(accepted, "message", "messages").c_str(),
                std::to_string(file.messages.size()).c_str(),
                sampleOutputs.empty() ? "forwarded" : "changed the outputs",
                secondsText(duration).c_str(), plural(blocks, "block", "blocks").c_str());

    // One table goes into the file: the output values if the module has sample outputs, otherwise
    // the messages it sent.
    if (!options.csv.empty() &&
        !writeCsv(options.csv, sampleOutputs.empty() ? sent : table, &error)) {
        return badInput(error);
    }
    if (!options.plot.empty()) {
        // The lanes are joined only now, once the loop no longer reaches them by separate indices.
        // MIDI lanes follow the sample outputs.
        lanes.insert(lanes.end(), midiLanes.begin(), midiLanes.end());
        const std::string title = std::string(properties.name != nullptr ? properties.name : "?") +
                                  " playing " + baseName(options.midi) + " at " +
                                  secondsText(options.rate) + " Hz";
        if (!writeSvgPlot(options.plot, title, lanes, duration, &error)) {
            return badInput(error);
        }
    }
    // Tested last, so the tables and files exist even when the module overran a block. The code 1
    // sets this apart from bad input.
    if (!instance->guardsIntact()) {
        std::fprintf(stderr, "modhost: %s wrote past the end of a sample block\n",
                     options.library.c_str());
        return 1;
    }
    return 0;
}

}  // namespace modhost
