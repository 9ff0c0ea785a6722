// A 64-bit stand-in for the bridge's helper, for the probe: the same arguments, descriptors and
// per-piece protocol, around a module of its own whose outputs the tests know exactly. Its first
// five signal outputs behave as the decoder's (each accepted message sets (word, status,
// channel, data1, data2) * 0.1f from its frame on, with the decoder's "Strip Out" and "Channel"
// as controls 0 and 1); signal output 5 + i carries signal input i; MIDI output 0 echoes every
// message at its frame. It fails as the real one does for a library that is not there, and
// notes its arguments in BUNDLE/helper-arguments.txt.
// Two things the real one never does, for the tests of a late or slow helper: the message
// {0xF4, LOW, HIGH} (an undefined system message) is not played but makes the first helper
// started in a bundle answer its piece LOW + 128 * HIGH milliseconds late; and while
// BUNDLE/start-barrier holds a count N, a helper that starts waits before it says ready until N
// helpers of the bundle are starting at once (each leaves BUNDLE/starting-PID), so that a test
// can tell restarts that run in parallel from restarts that queue.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "bridge/shared/bridge_memory.h"
#include "bridge/shared/futex_word.h"
#include "bridge/shared/module_file.h"

namespace {

using namespace bridge;

constexpr int kMemoryFd = 3;
constexpr int kHostPipeFd = 4;
constexpr uint8_t kDelayStatus = 0xF4;

// The product is formed in double and rounded to float once. A status of 0x90 is 144 and gives
// 14.4f.
float scaled(uint32_t n) {
    return static_cast<float>(static_cast<double>(n) * static_cast<double>(0.1f));
}

class FakeModule {
  public:
    // A module with fewer controls leaves the rest at 0, which strips nothing and accepts every
    // channel.
    void setControls(const float* controls, uint32_t count) {
        if (count > 0)
            strip_ = clampRound(controls[0], 2);
        if (count > 1)
            channel_ = clampRound(controls[1], 16);
    }

    // Updates the held values, or returns early and leaves them as they were. For the bytes 90 3C
    // 40 the word is 0x403C90 = 4209808, the status 144, the channel 1, and the data 60 and 64.
    void message(const BridgeEvent& event) {
        const uint32_t word = uint32_t{event.bytes[0]} | uint32_t{event.bytes[1]} << 8 |
                              uint32_t{event.bytes[2]} << 16;
        const uint32_t status = word & 0xF0;
        const uint32_t nibble = word & 0x0F;
        const bool system = status == 0xF0;
        // These are the status bytes F1, F8, F9 and FE. A strip value of 1 drops just these, 2
        // drops everything from F0 to FF.
        const bool timing = system && (nibble == 1 || nibble == 8 || nibble == 9 || nibble == 14);
        // Channel messages count from 1, so 0x9F is channel 16; a system message gives its low
        // nibble unchanged, 8 for F8.
        const uint32_t channel = system ? nibble : nibble + 1;
        if ((strip_ == 1 && timing) || (strip_ == 2 && system))
            return;
        // Channel 0 accepts all channels. System messages have none, so this filter lets them
        // through.
        if (!system && channel_ != 0 && static_cast<uint32_t>(channel_) != channel)
            return;
        values_[0] = scaled(word);
        values_[1] = scaled(status);
        values_[2] = scaled(channel);
        values_[3] = scaled((word >> 8) & 0xFF);
        values_[4] = scaled((word >> 16) & 0xFF);
    }

    // Writes the held values over [from, to). An empty range writes nothing, which playPiece
    // relies on when two messages share a frame.
    void fill(BridgeMemory* memory, uint32_t outputs, uint32_t from, uint32_t to) const {
        for (uint32_t o = 0; o < outputs && o < 5; ++o) {
            for (uint32_t f = from; f < to; ++f)
                memory->outputs[o][f] = values_[o];
        }
    }

  private:
    // Rounds to the nearest whole number, halves away from zero, then limits to 0..most: with most
    // 2, 1.5 gives 2, -3 gives 0 and 7 gives 2.
    static int clampRound(float value, int most) {
        const long rounded = std::lround(value);
        return static_cast<int>(rounded < 0 ? 0 : rounded > most ? most : rounded);
    }

    int strip_ = 0;
    int channel_ = 0;
    // Kept from piece to piece, so an output holds its last value until another message is
    // accepted.
    float values_[5] = {};
};

void fail(BridgeMemory* memory, const std::string& why) {
    // The text is written before the release store of the state, so a reader that acquires
    // kHelperFailed sees the whole message. A longer text is cut to fit the field.
    std::snprintf(memory->header.message, sizeof memory->header.message, "%s", why.c_str());
    __atomic_store_n(&memory->header.state, static_cast<uint32_t>(kHelperFailed), __ATOMIC_RELEASE);
    std::exit(1);
}

// Ends the process when the other end of the pipe closes, which also happens when the host dies
// without cleaning up. It has a thread of its own because the main loop may be blocked waiting for
// a request.
void watchHost() {
    pollfd host{kHostPipeFd, POLLIN, 0};
    for (;;) {
        if (poll(&host, 1, -1) > 0) {
            char byte = 0;
            if ((host.revents & (POLLHUP | POLLERR)) != 0 || read(kHostPipeFd, &byte, 1) <= 0) {
                // _exit skips destructors and exit handlers, which could otherwise run while the
                // main thread is still playing a piece.
                _exit(0);
            }
        }
    }
}

// The milliseconds the piece's delay messages ask for, for the bundle's first helper.
int delayOf(const BridgePeriod& period) {
    int milliseconds = 0;
    for (uint32_t e = 0; e < period.inCount && e < kMaxEvents; ++e) {
        const BridgeEvent& event = period.in[e];
        if (event.bytes[0] == kDelayStatus && event.size == 3) {
            milliseconds += event.bytes[1] + 128 * event.bytes[2];
        }
    }
    return milliseconds;
}

void sleepMilliseconds(int milliseconds) {
    const timespec step{milliseconds / 1000, (milliseconds % 1000) * 1000000L};
    nanosleep(&step, nullptr);
}

// The helpers of the bundle started so far, this one among them.
int startsSoFar(const std::string& bundle) {
    std::ifstream in(bundle + "/helper-arguments.txt");
    int lines = 0;
    for (std::string line; std::getline(in, line);) {
        ++lines;
    }
    return lines;
}

// With BUNDLE/start-barrier: until as many helpers as it says are starting (bounded).
void startBarrier(const std::string& bundle) {
    std::ifstream barrier(bundle + "/start-barrier");
    int count = 0;
    if (!(barrier >> count)) {
        return;
    }
    std::ofstream(bundle + "/starting-" + std::to_string(getpid())) << "starting\n";
    for (int wait = 0; wait < 20000; ++wait) {
        int starting = 0;
        DIR* folder = opendir(bundle.c_str());
        while (const dirent* entry = folder != nullptr ? readdir(folder) : nullptr) {
            starting += std::strncmp(entry->d_name, "starting-", 9) == 0 ? 1 : 0;
        }
        if (folder != nullptr) {
            closedir(folder);
        }
        if (starting >= count) {
            return;
        }
        sleepMilliseconds(1);
    }
}

void playPiece(BridgeMemory* memory, const ModuleFile& module, FakeModule* fake) {
    BridgePeriod& period = memory->period;
    const uint32_t frames = period.frames;
    const uint32_t outputs = portCount(module, PortKind::signalOutput);
    const uint32_t inputs = portCount(module, PortKind::signalInput);
    const bool echo = portCount(module, PortKind::midiOutput) > 0;
    fake->setControls(period.controls, portCount(module, PortKind::control));
    uint32_t at = 0;
    period.outCount = 0;
    for (uint32_t e = 0; e < period.inCount; ++e) {
        const BridgeEvent& event = period.in[e];
        if (event.bytes[0] == kDelayStatus) {
            continue;
        }
        fake->fill(memory, outputs, at, event.frame);
        fake->message(event);
        at = event.frame;
        if (echo) {
            period.out[period.outCount] = event;
            period.out[period.outCount++].port = 0;
        }
    }
    fake->fill(memory, outputs, at, frames);
    for (uint32_t i = 0; i < inputs && 5 + i < outputs; ++i) {
        std::memcpy(memory->outputs[5 + i], memory->inputs[i], frames * sizeof(float));
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5 || std::strchr(argv[2], '/') != nullptr) {
        std::fprintf(stderr, "usage: modhost-lv2-helper BUNDLE STEM.module RATE BLOCK\n");
        return 2;
    }
    void* mapped =
        mmap(nullptr, sizeof(BridgeMemory), PROT_READ | PROT_WRITE, MAP_SHARED, kMemoryFd, 0);
    if (mapped == MAP_FAILED) {
        std::fprintf(stderr, "modhost-lv2-helper: fd 3 is not the shared memory\n");
        return 2;
    }
    auto* memory = static_cast<BridgeMemory*>(mapped);
    if (memory->header.magic != kMemoryMagic || memory->header.version != kMemoryVersion ||
        memory->header.size != sizeof(BridgeMemory)) {
        std::fprintf(stderr, "modhost-lv2-helper: the shared memory is of another version\n");
        return 2;
    }
    const std::string bundle = argv[1];
    // What it was started with, a line per start, for the tests to read.
    std::ofstream(bundle + "/helper-arguments.txt", std::ios::app)
        << argv[0] << " " << argv[1] << " " << argv[2] << " " << argv[3] << " " << argv[4] << "\n";
    std::ifstream in(bundle + "/" + argv[2]);
    std::ostringstream text;
    text << in.rdbuf();
    ModuleFile module;
    std::string error;
    if (!readModuleFile(text.str(), &module, &error)) {
        fail(memory, std::string(argv[2]) + ": " + error);
    }
    const std::string library =
        module.library[0] == '/' ? module.library : bundle + "/" + module.library;
    struct stat file {};
    if (stat(library.c_str(), &file) != 0) {
        fail(memory, library + ": no such module library");
    }
    BridgeHeader& header = memory->header;
    header.midiInputs = portCount(module, PortKind::midiInput);
    header.midiOutputs = portCount(module, PortKind::midiOutput);
    header.signalOutputs = portCount(module, PortKind::signalOutput);
    header.signalInputs = portCount(module, PortKind::signalInput);
    header.controls = portCount(module, PortKind::control);
    std::thread(&watchHost).detach();
    const bool first = startsSoFar(bundle) == 1;
    startBarrier(bundle);
    __atomic_store_n(&header.state, static_cast<uint32_t>(kHelperReady), __ATOMIC_RELEASE);

    FakeModule fake;
    uint32_t seen = 0;
    for (;;) {
        awaitChange(&memory->request, seen, 2000, nullptr);
        seen = __atomic_load_n(&memory->request.value, __ATOMIC_ACQUIRE);
        const int delay = first ? delayOf(memory->period) : 0;
        playPiece(memory, module, &fake);
        if (delay > 0) {
            sleepMilliseconds(delay);
        }
        publish(&memory->reply, seen);
    }
}
