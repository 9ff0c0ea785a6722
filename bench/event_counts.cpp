// Sends one case's event a given number of times to an opened module or floor, and nothing
// else, so that valgrind's callgrind, run at two counts, gives the instructions of one event as
// the difference (scripts/count_event_instructions.sh).
//   event_counts --list           the cases: module case, floor case, aim (0: none)
//   event_counts CASE EVENTS
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/bench_instances.h"

namespace {

using bench::Side;

// One event as sent to the module and to its floor, with up to five arguments. The arguments end
// at the first 0 after the first place, which the unlisted elements are; a 0 in first place makes
// a single case without an argument.
struct Path {
    const char* module;  // the benchmark's names
    const char* floor;
    // Opens the instance for `arg` (samples or pins; 0 where the case takes none).
    std::unique_ptr<host::HostInstance> (*open)(Side side, int32_t arg);
    // Runs once per counted event, so whatever is needed only once belongs in open.
    void (*send)(host::HostInstance& instance, int32_t arg);
    int32_t args[5];
    // The aim against the floor, for each argument; 0 for none.
    double aims[5];
};

// run takes the first name that matches, so every name must be unique over both columns.
const Path kPaths[] = {
    {"decoder/accepted",
     "floor/decoder_accepted",
     [](Side side, int32_t samples) { return bench::openDecoder(samples, side); },
     [](host::HostInstance& h, int32_t) { h.sendMidi(0, bench::kNoteOn, 0); },
     {16, 64, 256, 1024, 4096},
     {1.08, 1.08, 1.03, 1.03, 1.03}},
    {"decoder/status_change",
     "floor/decoder_status_change",
     [](Side side, int32_t samples) { return bench::openDecoder(samples, side); },
     [](host::HostInstance& h, int32_t) {
         h.sendPinStatus(bench::kStripOutPin, static_cast<int32_t>(PinStatus::Changed));
     },
     {16, 64, 256, 1024, 4096},
     {1.08, 1.08, 1.03, 1.03, 1.03}},
    {"decoder/dropped_strip",
     "floor/decoder_dropped_strip",
     [](Side side, int32_t) {
         // The argument is 0 in this case, so the block size is fixed here.
         auto instance = bench::openDecoder(1024, side);
         // In the decoder's floor a strip-out of 1 drops the timing messages and lets other system
         // messages through.
         instance->setParameter(bench::kStripOutPin, 1);
         return instance;
     },
     [](host::HostInstance& h, int32_t) { h.sendMidi(0, bench::kTimingClock, 0); },
     {0},
     {0}},
    {"decoder/dropped_channel",
     "floor/decoder_dropped_channel",
     [](Side side, int32_t) {
         auto instance = bench::openDecoder(1024, side);
         // In the decoder's floor a channel other than 0 drops the notes of all other channels, so
         // the event ends at the filter and fills no block.
         instance->setParameter(bench::kChannelPin, 2);
         return instance;
     },
     [](host::HostInstance& h, int32_t) { h.sendMidi(0, bench::kNoteOn, 0); },
     {0},
     {0}},
    {"selector/forwarded",
     "floor/selector_forwarded",
     [](Side side, int32_t pins) {
         // Both numbers follow the pin count: 16 pins open with 14 and send with 13, and 3 pins,
         // the smallest case, with 1 and 0.
         return bench::openSelector(pins, static_cast<int16_t>(pins - 2), side);
     },
     [](host::HostInstance& h, int32_t pins) {
         h.sendMidi(100, bench::kNoteOn, static_cast<int16_t>(pins - 3));
     },
     {3, 16, 256},
     {1.25, 1.25, 1.25}},
    {"selector/dropped",
     "floor/selector_dropped",
     [](Side side, int32_t pins) { return bench::openSelector(pins, 99, side); },
     [](host::HostInstance& h, int32_t) { h.sendMidi(100, bench::kNoteOn, 0); },
     {3, 16, 256},
     {1.5, 1.5, 1.5}},
    {"selector/status_change",
     "floor/selector_status_change",
     [](Side side, int32_t) { return bench::openSelector(16, 1, side); },
     [](host::HostInstance& h, int32_t) {
         h.sendPinStatus(bench::kSelectPin, static_cast<int32_t>(PinStatus::Changed));
     },
     {0},
     {0}},
};

// "selector/dropped" with 16 becomes "selector/dropped/16", and 0 leaves the bare name. Both the
// list and the lookup build names here, so a listed name can be passed back as CASE.
std::string withArg(const char* name, int32_t arg) {
    return arg == 0 ? std::string(name) : std::string(name) + "/" + std::to_string(arg);
}

void list() {
    for (const Path& path : kPaths) {
        // The first argument is taken even when it is 0, so a case without arguments appears once.
        for (size_t i = 0; i < 5 && (i == 0 || path.args[i] != 0); ++i) {
            std::printf("%s %s %.2f\n", withArg(path.module, path.args[i]).c_str(),
                        withArg(path.floor, path.args[i]).c_str(), path.aims[i]);
        }
    }
}

// Opens only the side whose name matches and sends it the events. Returns 0 when they are sent and
// 2 for an unknown name, as main does for wrong usage.
int run(const std::string& name, long events) {
    for (const Path& path : kPaths) {
        for (size_t i = 0; i < 5 && (i == 0 || path.args[i] != 0); ++i) {
            const int32_t arg = path.args[i];
            for (Side side : {Side::module, Side::floor}) {
                // Compared before anything is opened, so the other cases add no instance to the
                // count.
                if (name != withArg(side == Side::module ? path.module : path.floor, arg)) {
                    continue;
                }
                // Opening and closing cost the same at any event count, so they cancel out in the
                // difference of two runs. With 0 events nothing else happens.
                auto instance = path.open(side, arg);
                for (long event = 0; event < events; ++event) {
                    path.send(*instance, arg);
                }
                return 0;
            }
        }
    }
    std::fprintf(stderr, "event_counts: no case '%s' (see --list)\n", name.c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--list") == 0) {
        list();
        return 0;
    }
    char* end = nullptr;
    // Anything but two arguments gives -1 and leaves end null.
    const long events = argc == 3 ? std::strtol(argv[2], &end, 10) : -1;
    // The argument count is tested first, so end is read only after strtol has set it. Trailing
    // characters, as in "10x", and negative counts are refused.
    if (argc != 3 || *end != '\0' || events < 0) {
        std::fprintf(stderr, "usage: event_counts --list | event_counts CASE EVENTS\n");
        return 2;
    }
    return run(argv[1], events);
}
