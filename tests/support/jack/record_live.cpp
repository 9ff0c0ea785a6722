// record_live: modhost live on a JACK server of its own (tests/support/jack), one output port
// recorded into a WAV file and, with --send, one input port fed a WAV file's first channel, for
// tests that drive modhost from outside the tree (the kit stage's).
//
//   record_live OUT.wav [--send IN.wav] [--input PORT] [--output PORT] [--periods N]
//               -- MODHOST LIB [ARGS...]
//
// OUT.wav holds, as 32-bit floats at 48000 Hz, every sample the recorder kept, from the first
// period in which the graph played live's connection to it. Without --send it keeps N periods
// (default 300); with it, the sender is connected to PORT (default In) a few periods after the
// recording began, and the recording ends a few periods after its last sample. The server runs
// periods of 64 frames. On success it prints one JSON line,
//   {"live_periods": P, "live_xruns": X, "sender_first": S, "samples": N}
// P the periods modhost live said it ran, X the xruns its summary counted, S the index in
// OUT.wav of the sender's first sample (-1 without --send), and exits 0; otherwise one line on
// stderr and exit code 1 (2 for bad arguments).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/jack/jack_test_server.h"
#include "tests/support/jack/live_recording.h"
#include "tests/support/wav_channel.h"

namespace {

constexpr uint32_t kRate = 48000;
constexpr int kPeriod = 64;

void put32(std::string* bytes, uint32_t value) {
    for (int b = 0; b < 4; ++b) {
        bytes->push_back(static_cast<char>((value >> (8 * b)) & 0xFF));
    }
}

void put16(std::string* bytes, uint16_t value) {
    bytes->push_back(static_cast<char>(value & 0xFF));
    bytes->push_back(static_cast<char>(value >> 8));
}

// A mono 32-bit float WAV file: RIFF, the fmt chunk of format 3 with its (empty) extension, the
// fact chunk that a format other than integers has, and the data chunk last.
bool writeWav(const std::string& path, const std::vector<float>& samples) {
    const auto data = static_cast<uint32_t>(samples.size() * sizeof(float));
    std::string bytes = "RIFF";
    put32(&bytes, 4 + (8 + 18) + (8 + 4) + (8 + data));
    bytes += "WAVEfmt ";
    put32(&bytes, 18);
    put16(&bytes, 3);
    put16(&bytes, 1);
    put32(&bytes, kRate);
    put32(&bytes, kRate * sizeof(float));
    put16(&bytes, sizeof(float));
    put16(&bytes, 32);
    put16(&bytes, 0);
    bytes += "fact";
    put32(&bytes, 4);
    put32(&bytes, static_cast<uint32_t>(samples.size()));
    bytes += "data";
    put32(&bytes, data);
    const size_t header = bytes.size();
    bytes.resize(header + data);
    std::memcpy(&bytes[header], samples.data(), data);
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) {
        return false;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    return std::fclose(out) == 0 && written;
}

int fail(const std::string& line, int code = 1) {
    std::fprintf(stderr, "record_live: %s\n", line.c_str());
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        return fail(
            "usage: record_live OUT.wav [--send IN.wav] [--input PORT] [--output PORT] "
            "[--periods N] -- MODHOST LIB [ARGS...]",
            2);
    }
    const std::string wav = argv[1];
    jack_test::LiveRecording::Setup setup;
    setup.client = "record_live_" + std::to_string(getpid());
    std::string send;
    int at = 2;
    for (; at < argc && std::strcmp(argv[at], "--") != 0; at += 2) {
        const std::string option = argv[at];
        if (at + 1 >= argc) {
            return fail(option + " needs a value", 2);
        }
        const std::string value = argv[at + 1];
        if (option == "--send") {
            send = value;
        } else if (option == "--input") {
            setup.input = value;
        } else if (option == "--output") {
            setup.output = value;
        } else if (option == "--periods") {
            char* end = nullptr;
            setup.periods = std::strtoul(value.c_str(), &end, 10);
            if (value.empty() || *end != '\0' || setup.periods == 0 || setup.periods > 10000) {
                return fail("--periods needs a whole number from 1 to 10000", 2);
            }
        } else {
            return fail("unknown option " + option, 2);
        }
    }
    if (at + 2 >= argc) {
        return fail("needs -- MODHOST LIB after the options", 2);
    }
    setup.modhost = argv[at + 1];
    setup.arguments.assign(argv + at + 2, argv + argc);
    std::string error;
    if (!send.empty() && !test_support::readWavChannel(send, 1, &setup.send, &error)) {
        return fail(error, 2);
    }
    jack_test::JackTestServer server;
    if (!server.start(kPeriod, &error)) {
        return fail(error);
    }
    jack_test::LiveRecording run;
    if (!run.start(setup, &error) || !run.record(&error)) {
        return fail(error);
    }
    if (run.exitCode() != 0) {
        return fail("modhost live ended with exit code " + std::to_string(run.exitCode()) + ": " +
                    run.liveErr());
    }
    if (!writeWav(wav, run.samples())) {
        return fail("cannot write " + wav);
    }
    const long long first =
        run.senderFirst() == SIZE_MAX ? -1 : static_cast<long long>(run.senderFirst());
    std::printf(
        "{\"live_periods\": %llu, \"live_xruns\": %llu, \"sender_first\": %lld, "
        "\"samples\": %zu}\n",
        static_cast<unsigned long long>(run.livePeriods()),
        static_cast<unsigned long long>(run.liveXruns()), first, run.samples().size());
    return 0;
}
