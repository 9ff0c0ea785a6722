// The fixture side of the layer tests: instances of the test module made by the host library.
#ifndef TESTS_MODULE_BASE_LAYER_HOST_H
#define TESTS_MODULE_BASE_LAYER_HOST_H

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/module_base/test_module/test_module_driver.h"

namespace layer_test {

using namespace test_module;
using host::HostInstance;
using host::HostOptions;
using host::HostRequest;

constexpr int32_t op(HostOpcode opcode) {
    return static_cast<int32_t>(opcode);
}

// The test module's library, or a failed test when it cannot be loaded.
inline const host::ModuleLibrary& probeLibrary() {
    std::string error;
    const host::ModuleLibrary* loaded = library(&error);
    if (loaded == nullptr) {
        throw std::runtime_error("cannot load " + libraryPath() + ": " + error);
    }
    return *loaded;
}

inline std::unique_ptr<HostInstance> make(HostOptions options = HostOptions()) {
    std::string error;
    std::unique_ptr<HostInstance> instance = HostInstance::create(probeLibrary(), options, &error);
    if (instance == nullptr) {
        throw std::runtime_error(error);
    }
    return instance;
}

inline HostOptions hostPins(int32_t count) {
    HostOptions options;
    options.pinCount = count;
    return options;
}

// Scripted with `pins`, prepared by the host with `count` pins and opened; the log then holds
// exactly what the open requested.
inline std::unique_ptr<HostInstance> opened(const std::vector<ScriptedPin>& pins, int32_t count) {
    std::unique_ptr<HostInstance> instance = make(hostPins(count));
    scriptPins(*instance, pins);
    instance->prepare();
    instance->clearRequests();
    instance->dispatch(DispatchOpcode::open);
    return instance;
}

inline std::vector<uint32_t> recordWords(const ModuleRecord* record) {
    std::vector<uint32_t> words(sizeof(ModuleRecord) / sizeof(uint32_t));
    std::memcpy(words.data(), record, sizeof(ModuleRecord));
    return words;
}

template <typename T>
uint32_t word(T value) {
    static_assert(sizeof(T) == sizeof(uint32_t), "a 32-bit word");
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

inline std::vector<uint32_t> words(const ProcessFunction& function) {
    return {word(function.routine), word(function.adjustment), word(function.virtualBaseOffset),
            word(function.virtualBaseIndex)};
}

}  // namespace layer_test

#endif
