// The bench's own 32-bit side (bench/bridge/bridge_echo): spawned with the shared memory on fd 3,
// as the bridge's plug-in spawns its helper, and its report read from a pipe on its stdout.
#ifndef BENCH_BRIDGE64_ECHO_PROCESS_H
#define BENCH_BRIDGE64_ECHO_PROCESS_H

#include <sys/types.h>

#include <string>
#include <vector>

#include "bridge/shared/bridge_memory.h"

namespace bridgebench {

struct EchoProcess {
    bridge::BridgeMemory* shared = nullptr;
    int memory = -1;
    int report = -1;  // the read end of the echo's stdout
    pid_t pid = -1;
};

// Makes the memory, spawns `program` with `arguments` and waits (at most 10 s) until it says
// ready. False with a one-line `error`, and nothing left running, when it does not.
bool startEcho(const std::string& program, const std::vector<std::string>& arguments,
               EchoProcess* echo, std::string* error);

// Ends the run with a piece of 0 frames and gives back what the echo printed.
std::string stopEcho(EchoProcess* echo);

}  // namespace bridgebench

#endif
