/*
 * Loads a module's library or its floor's, then creates and configures an instance on it. A
 * library is loaded on first use and kept until the process exits, so instances opened later from
 * the same path share it. A failed load ends the program, which is why the callers check nothing.
 */
#include "bench/bench_instances.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "tests/support/library_paths.h"

namespace bench {

namespace {

host::ModuleLibrary& loadOrExit(const std::string& path) {
    static std::map<std::string, std::unique_ptr<host::ModuleLibrary>> loaded;
    // A path seen for the first time gets a null entry here, which the load below fills.
    auto& library = loaded[path];
    if (library == nullptr) {
        std::string error;
        library = host::ModuleLibrary::load(path, &error);
        if (library == nullptr) {
            std::fprintf(stderr, "bench: %s\n", error.c_str());
            std::exit(1);
        }
    }
    return *library;
}

}  // namespace

// The floors are always the ones built here; MODULE_LIBRARY_DIR moves only the modules.
host::ModuleLibrary& decoderLibrary(Side side) {
    // Without the host:: prefix the name would find this function itself.
    return loadOrExit(side == Side::floor ? DECODER_FLOOR_LIBRARY : host::decoderLibrary());
}

host::ModuleLibrary& selectorLibrary(Side side) {
    return loadOrExit(side == Side::floor ? SELECTOR_FLOOR_LIBRARY : host::selectorLibrary());
}

host::HostOptions quietHost(int32_t pinCount) {
    host::HostOptions options;
    options.observer = std::make_shared<host::HostObserver>();
    options.pinCount = pinCount;
    return options;
}

std::unique_ptr<host::HostInstance> openDecoder(int32_t samples, Side side) {
    auto instance = host::HostInstance::create(decoderLibrary(side), quietHost());
    // The block size is set before open, the selector's parameter only after it.
    instance->setBlockSize(samples);
    instance->open();
    return instance;
}

std::unique_ptr<host::HostInstance> openSelector(int32_t pins, int16_t select, Side side) {
    auto instance = host::HostInstance::create(selectorLibrary(side), quietHost(pins));
    instance->open();
    instance->setParameter(kSelectPin, select);
    return instance;
}

}  // namespace bench
