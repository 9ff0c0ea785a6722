// modhost-lv2-helper BUNDLE STEM.module RATE BLOCK, with the shared memory as descriptor 3, the
// read end of the host's pipe as descriptor 4 and a pidfd of the host as descriptor 5: what the
// bridge plug-in spawns for each of its instances. Exit status 2 for a bad argument or
// descriptor, 1 when the module cannot be played; once the memory is known to be the plug-in's,
// the reason is in its header too.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bridge/helper/crash_report.h"
#include "bridge/helper/helper_arguments.h"
#include "bridge/helper/host_watch.h"
#include "bridge/helper/module_opening.h"
#include "bridge/helper/out_events.h"
#include "bridge/helper/own_descriptors.h"
#include "bridge/helper/period_loop.h"
#include "bridge/helper/realtime_setup.h"
#include "bridge/helper/sandbox.h"
#include "bridge/helper/shared_memory.h"

namespace {

constexpr int kBadArgument = 2;
constexpr int kCannotPlay = 1;

[[noreturn]] void failEarly(const std::string& message) {
    std::fprintf(stderr, "modhost-lv2-helper: %s\n", message.c_str());
    std::exit(kBadArgument);
}

[[noreturn]] void fail(bridge::BridgeMemory* memory, int status, const std::string& message) {
    bridge::reportFailure(memory, message);
    std::fprintf(stderr, "modhost-lv2-helper: %s\n", message.c_str());
    // Without running the destructors of a module half opened.
    std::fflush(stderr);
    std::_Exit(status);
}

void writeCounts(bridge::BridgeMemory* memory, const bridge::ModuleCounts& counts,
                 const bridge::RealtimeGrant& grant) {
    bridge::BridgeHeader& header = memory->header;
    header.midiInputs = counts.midiInputs;
    header.midiOutputs = counts.midiOutputs;
    header.signalOutputs = counts.signalOutputs;
    header.signalInputs = counts.signalInputs;
    header.controls = counts.controls;
    header.realtime = grant.realtime ? 1 : 0;
    header.priority = grant.priority;
    header.memoryLocked = grant.memoryLocked ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string error;
    bridge::closeInheritedDescriptors();
    if (argc != 5) {
        failEarly(bridge::kHelperUsage);
    }
    bridge::BridgeMemory* memory = bridge::mapSharedMemory(bridge::kMemoryDescriptor, &error);
    if (memory == nullptr) {
        failEarly(error);
    }
    // Mapped, the memory needs no descriptor: none is left for a module to resize it through.
    close(bridge::kMemoryDescriptor);
    const int hostProcess = bridge::openHostProcess();
    // Before the module is loaded and before any other thread runs (each one made after it is
    // inside it too).
    const bridge::Sandbox sandbox = bridge::enterSandbox();
    if (!bridge::watchHost(bridge::kHostPipeDescriptor, hostProcess, &error)) {
        fail(memory, kBadArgument, error);
    }
    bridge::leaveInterruptsToTheHost();
    bridge::HelperArguments arguments;
    if (!bridge::parseHelperArguments(argc, argv, &arguments, &error)) {
        fail(memory, kBadArgument, error);
    }
    bridge::ModuleFile file;
    if (!bridge::readBundleModuleFile(arguments, &file, &error)) {
        fail(memory, kCannotPlay, error);
    }
    bridge::reportCrashes(memory, file.library);
    // The sink writes into the piece's out[]; the module sends nothing before the first piece.
    bridge::OutEvents out(&memory->period, bridge::portCount(file, bridge::PortKind::midiOutput));
    bridge::OpenedModule module;
    if (!bridge::openModule(arguments, file, &out, &module, &error)) {
        fail(memory, kCannotPlay, error);
    }
    bridge::PeriodLoop loop(memory, &module, &out, arguments.block, arguments.rate);
    // Started while this thread is not real-time yet, so that it is not either.
    bridge::followHostThread(memory, file.priority);
    writeCounts(memory, module.counts,
                bridge::setUpRealtime(memory, file.priority, module.library));
    bridge::setCrashPhase(bridge::CrashPhase::playing);
    bridge::reportReady(memory, sandbox.note);
    loop.run();
}
