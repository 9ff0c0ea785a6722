// One period of modhost live's real-time work without JACK, for valgrind's callgrind
// (scripts/count_period_instructions.sh): the decoder played through the live patch as live's
// process callback plays it (each output rendered into a port buffer, the period's messages fed,
// process, the gain applied to each port buffer), or, as "module", the same library driven directly
// through the module host library with its blocks copied as they stand (what the module floor
// client does). Each period carries 4 note messages spread over it, as the benchmarks' MIDI source
// sends.
//   live_period_counts live|module FRAMES PERIODS LIBRARY
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "host/host_instance.h"
#include "host/module_library.h"
#include "tools/modhost/live_patch/engine_patch.h"

namespace {

// Both run functions use this as the loop bound and as the divisor of the message offsets, so
// every offset stays below the period length.
constexpr int kPerPeriod = 4;

// Discards whatever the module sends out as MIDI; it exists because the patch's start takes a
// sink.
struct NoMidiOut : modhost::live::MidiOutSink {
    void midiOut(int32_t, int32_t, uint32_t) override {}
};

// Packs the status in the low byte, the key in the next and velocity 100 in the third. An even
// count is a note on and the odd one after it the note off for the same key: 0 gives 0x642490, 1
// gives 0x642480. Keys run from 36 to 83 and start again at count 96.
uint32_t note(uint32_t sent) {
    return ((sent & 1) != 0 ? 0x80u : 0x90u) | (36 + (sent / 2) % 48) << 8 | 100u << 16;
}

int runLive(int32_t frames, long periods, const std::string& library) {
    std::string error;
    auto patch = modhost::live::EnginePatch::create({{library, {}}}, 0, &error);
    NoMidiOut sink;
    // The order matters: the short circuit keeps a null patch from being configured, and a patch
    // that failed to configure from being started.
    if (patch == nullptr || !patch->configure(frames, 48000.0f, &error) ||
        !patch->start(&sink, &error)) {
        std::fprintf(stderr, "live_period_counts: %s\n", error.c_str());
        return 2;
    }
    const size_t outputs = patch->sampleOutputNames().size();
    // Sized once and not resized afterwards, so the pointers handed to renderOutputInto stay valid
    // through the whole run.
    std::vector<std::vector<float>> ports(outputs, std::vector<float>(size_t(frames)));
    const float gain = 1.0f;
    uint32_t sent = 0;
    for (long p = 0; p < periods; ++p) {
        // Done ahead of process in each period, so that every output has its port buffer before
        // the block is played.
        for (size_t o = 0; o < outputs; ++o) {
            patch->renderOutputInto(static_cast<int32_t>(o), ports[o].data());
        }
        const int32_t start = patch->clock();
        for (int m = 0; m < kPerPeriod; ++m) {
            // Times are absolute, counted from the patch's clock: with 256 frames the messages
            // fall at start + 0, 64, 128 and 192. The division truncates, so very short periods
            // put several messages on one frame.
            patch->midiIn(0, start + m * frames / kPerPeriod, note(sent++));
        }
        patch->process();
        for (size_t o = 0; o < outputs; ++o) {
            // Asked for again after each process call, where runModule keeps the pointers it took
            // once.
            const float* block = patch->sampleOutput(static_cast<int32_t>(o));
            float* out = ports[o].data();
            for (int32_t n = 0; n < frames; ++n) {
                out[n] = block[n] * gain;
            }
        }
    }
    // Printing a sample makes the copied output an observable result, so the compiler cannot drop
    // the copy loops as dead work.
    std::printf("%g\n", static_cast<double>(ports[0][size_t(frames) - 1]));
    patch->close();
    return 0;
}

int runModule(int32_t frames, long periods, const std::string& path) {
    std::string error;
    auto library = host::ModuleLibrary::load(path, &error);
    host::HostOptions options;
    options.observer = std::make_shared<host::HostObserver>();
    // One null check covers both a failed load and a failed create. The instance is declared after
    // the library it came from, so it is destroyed first.
    auto instance =
        library != nullptr ? host::HostInstance::create(*library, options, &error) : nullptr;
    if (instance == nullptr) {
        std::fprintf(stderr, "live_period_counts: %s\n", error.c_str());
        return 2;
    }
    // Rate and block size are set before prepare and open, and the blocks are looked up only after
    // that, the order live_floor_client's openModule also keeps.
    instance->setSampleRate(48000.0f);
    instance->setBlockSize(frames);
    instance->prepare();
    instance->open();
    std::vector<const float*> blocks;
    for (size_t pin = 0; pin < instance->layout().size(); ++pin) {
        const PinDescription& description = instance->layout()[pin].description;
        if (description.direction == PinDirection::Output &&
            description.dataType == PinDataType::SampleBuffer) {
            blocks.push_back(instance->block(static_cast<int32_t>(pin))->data());
        }
    }
    std::vector<std::vector<float>> ports(blocks.size(), std::vector<float>(size_t(frames)));
    uint32_t sent = 0;
    int32_t clock = 0;
    for (long p = 0; p < periods; ++p) {
        instance->setClock(clock);
        for (int m = 0; m < kPerPeriod; ++m) {
            // The clock advances by one period per pass, so with 256 frames the second period's
            // messages are stamped 256, 320, 384 and 448.
            instance->sendMidi(clock + m * frames / kPerPeriod, static_cast<int32_t>(note(sent++)),
                               0);
        }
        instance->process();
        clock += frames;
        for (size_t o = 0; o < blocks.size(); ++o) {
            float* out = ports[o].data();
            for (int32_t n = 0; n < frames; ++n) {
                out[n] = blocks[o][n];
            }
        }
    }
    std::printf("%g\n", static_cast<double>(ports[0][size_t(frames) - 1]));
    instance->close();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: live_period_counts live|module FRAMES PERIODS LIBRARY\n");
        return 2;
    }
    const std::string kind = argv[1];
    const auto frames = static_cast<int32_t>(std::atoi(argv[2]));
    const long periods = std::atol(argv[3]);
    // Text that is not a number becomes 0 in atoi and is refused here as a frame count. Zero
    // periods are accepted: such a run does only the setup and the closing, which gives the fixed
    // cost apart from the periods.
    if (frames <= 0 || frames > modhost::live::LivePatch::kBlockCapacity || periods < 0) {
        std::fprintf(stderr, "live_period_counts: frames 1 to %d, periods 0 or more\n",
                     modhost::live::LivePatch::kBlockCapacity);
        return 2;
    }
    if (kind == "live") {
        return runLive(frames, periods, argv[4]);
    }
    if (kind == "module") {
        return runModule(frames, periods, argv[4]);
    }
    std::fprintf(stderr, "live_period_counts: live or module, not %s\n", kind.c_str());
    return 2;
}
