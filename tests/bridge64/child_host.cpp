// A host of the bridge plug-in in a process of its own, for the probe's tests of what a helper
// does when its host ends or runs as another user:
//   bridge64_child_host BUNDLE STEM MODE [MEMLOCK]
// loads BUNDLE/modhost-lv2.so, hosts the plug-in of BUNDLE/STEM.module (no worker, 64-frame
// blocks, a log on stderr), plays a few periods, then prints on stdout
//   helper PID          its helper
//   memoryLocked N      the helper's word on its locks (the header's memoryLocked)
//   vmlck KILOBYTES     the helper's VmLck
// and, with MODE "fork", forks a child that waits for good holding every descriptor (the pipe's
// write end among them), prints "holder PID" and ends at once without cleanup; with MODE
// "report" it cleans up and ends. MEMLOCK: its RLIMIT_MEMLOCK in bytes from the start (lowered,
// as any user may). Exit status 1 when the plug-in cannot be hosted.
#include <dirent.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "bridge/shared/bridge_memory.h"
#include "bridge/shared/module_file.h"
#include "tests/bridge64/helper_processes.h"
#include "tests/bridge64/probe_host.h"
#include "tests/bridge64/probe_instance.h"
#include "tests/bridge64/process_facts.h"

namespace {

int fail(const std::string& why) {
    std::fprintf(stderr, "bridge64_child_host: %s\n", why.c_str());
    return 1;
}

// The header's memoryLocked, read through this process's own descriptor of the memory.
uint32_t memoryLockedWord() {
    for (const auto& [fd, target] : probe::openDescriptors(getpid())) {
        if (target.find("/memfd:modhost-lv2") == std::string::npos) {
            continue;
        }
        void* mapped = mmap(nullptr, sizeof(bridge::BridgeHeader), PROT_READ, MAP_SHARED, fd, 0);
        if (mapped == MAP_FAILED) {
            return 0;
        }
        const uint32_t locked = static_cast<const bridge::BridgeHeader*>(mapped)->memoryLocked;
        munmap(mapped, sizeof(bridge::BridgeHeader));
        return locked;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5) {
        return fail("usage: bridge64_child_host BUNDLE STEM report|fork [MEMLOCK]");
    }
    const std::string bundle = argv[1];
    const std::string mode = argv[3];
    if (argc == 5) {
        const rlim_t bytes = std::strtoull(argv[4], nullptr, 10);
        const rlimit limit{bytes, bytes};
        if (setrlimit(RLIMIT_MEMLOCK, &limit) != 0) {
            return fail("cannot set RLIMIT_MEMLOCK");
        }
    }
    std::ifstream in(bundle + "/" + argv[2] + ".module");
    std::ostringstream text;
    text << in.rdbuf();
    bridge::ModuleFile module;
    std::string error;
    if (!bridge::readModuleFile(text.str(), &module, &error)) {
        return fail(error);
    }
    probe::UridMap map;
    probe::HostFeatures features(&map, nullptr, nullptr, 64);
    probe::PluginLibrary library(bundle);
    const LV2_Descriptor* descriptor = library.descriptor(module.uri);
    if (descriptor == nullptr) {
        return fail("no plug-in " + module.uri);
    }
    auto* instance = new probe::ProbeInstance(descriptor, module, 48000, bundle + "/",
                                              features.list(), nullptr, 0);
    if (instance->instance() == nullptr) {
        return fail("instantiate failed");
    }
    for (int period = 0; period < 20; ++period) {
        instance->clearMidi();
        instance->addMidi(0, 0, {0x90, 60, 100});
        instance->run(64);
    }
    const std::vector<pid_t> helpers = probe::runningHelpers();
    if (helpers.size() != 1) {
        return fail(std::to_string(helpers.size()) + " helpers");
    }
    std::printf("helper %d\nmemoryLocked %u\nvmlck %ld\n", helpers[0], memoryLockedWord(),
                probe::statusKilobytes(helpers[0], "VmLck"));
    if (mode == "fork") {
        std::fflush(stdout);
        const pid_t holder = fork();
        if (holder == 0) {
            for (;;) {
                pause();
            }
        }
        std::printf("holder %d\n", holder);
        std::fflush(stdout);
        _exit(0);
    }
    delete instance;
    return 0;
}
