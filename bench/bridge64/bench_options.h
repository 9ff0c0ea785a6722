// The driver's command line.
#ifndef BENCH_BRIDGE64_BENCH_OPTIONS_H
#define BENCH_BRIDGE64_BENCH_OPTIONS_H

#include <cstdint>
#include <string>
#include <vector>

namespace bridgebench {

struct BenchOptions {
    std::string echo;     // the 32-bit echo (bench/bridge/bridge_echo)
    std::string library;  // the module library the echo plays for the module's own work
    std::string bundle;   // with --uri: the bundle whose bridge plug-in is timed
    std::string uri;
    size_t count = 100000;  // back-to-back round trips per case
    size_t paced = 10000;   // paced pieces per case
    int64_t gap = 1333333;  // nanoseconds between paced pieces: 64 frames at 48000 Hz
    // The spins before FUTEX_WAIT: the driver's on the reply (the plug-in's), the echo's on the
    // request (the helper's); -1: the bridge's own.
    int spins = -1;
    int echoSpins = -1;
    int priority = 8;         // SCHED_FIFO of the echo: the helper's (modhost lv2 install's)
    int driverPriority = 10;  // SCHED_FIFO of the driver's thread, where a host's runs
    int perPeriod = 4;
    std::vector<float> controls = {1.0F, 0.0F};  // the decoder's defaults, by ordinal
    std::vector<uint32_t> frames = {64, 256, 1024};
};

// False with a one-line `error` for an option it does not know or a value it cannot read.
bool parseOptions(int argc, char** argv, BenchOptions* options, std::string* error);

}  // namespace bridgebench

#endif
