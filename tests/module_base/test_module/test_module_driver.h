// How tests drive the test module through the module host library: loading it, steering it through
// command12, and reading its reports out of the host's request log.
#ifndef TESTS_MODULE_BASE_TEST_MODULE_TEST_MODULE_DRIVER_H
#define TESTS_MODULE_BASE_TEST_MODULE_TEST_MODULE_DRIVER_H

#include <memory>
#include <string>
#include <vector>

#include "host/host_instance.h"
#include "host/module_library.h"
#include "tests/module_base/test_module/test_module_protocol.h"
#include "tests/support/library_paths.h"

namespace test_module {

inline std::string libraryPath() {
    return host::libraryPath(TEST_MODULE_LIBRARY);
}

// Loaded once and kept for the whole run, so that addresses taken from it stay valid; null
// (with the loader's message in `error`) when the library cannot be loaded.
inline const host::ModuleLibrary* library(std::string* error = nullptr) {
    static std::string loadError;
    static const std::unique_ptr<host::ModuleLibrary> loaded =
        host::ModuleLibrary::load(libraryPath(), &loadError);
    if (error != nullptr) {
        *error = loadError;
    }
    return loaded.get();
}

inline int32_t steer(host::HostInstance& instance, Control control, int32_t index = 0,
                     void* pointer = nullptr) {
    return instance.dispatch(DispatchOpcode::command12, index, control, pointer);
}

inline void scriptPins(host::HostInstance& instance, std::vector<ScriptedPin> pins) {
    steer(instance, controlScriptPins, static_cast<int32_t>(pins.size()), pins.data());
}

inline ModuleState readState(host::HostInstance& instance) {
    ModuleState state{};
    steer(instance, controlReadState, 0, &state);
    return state;
}

inline PinSnapshot readPins(host::HostInstance& instance, int32_t count) {
    PinSnapshot snapshot{};
    steer(instance, controlReadPins, count, &snapshot);
    return snapshot;
}

inline void select(host::HostInstance& instance, ProcessFunction function) {
    steer(instance, controlSelect, 0, &function);
}

inline int32_t opcodeOf(const host::HostRequest& request) {
    return static_cast<int32_t>(request.opcode);
}

inline std::vector<int32_t> opcodes(const host::HostInstance& instance) {
    std::vector<int32_t> result;
    for (const host::HostRequest& request : instance.requests()) {
        result.push_back(opcodeOf(request));
    }
    return result;
}

inline std::vector<host::HostRequest> requestsWith(const host::HostInstance& instance,
                                                   int32_t opcode) {
    std::vector<host::HostRequest> result;
    for (const host::HostRequest& request : instance.requests()) {
        if (opcodeOf(request) == opcode) {
            result.push_back(request);
        }
    }
    return result;
}

// The description indexes the module was asked for, in order.
inline std::vector<int32_t> askedIndexes(const host::HostInstance& instance) {
    std::vector<int32_t> result;
    for (const host::HostRequest& request : requestsWith(instance, reportDescribe)) {
        result.push_back(request.index);
    }
    return result;
}

// A request as the module makes it: the record first, float 0.
inline host::HostRequest request(const host::HostInstance& instance, int32_t opcode,
                                 int32_t index = 0, int32_t value = 0, void* pointer = nullptr) {
    return {instance.record(), static_cast<HostOpcode>(opcode), index, value, pointer, 0.0f};
}

inline void* clockPointer(int32_t clock) {
    return reinterpret_cast<void*>(static_cast<intptr_t>(clock));
}

inline ScriptedPin pin(PinDataType type, uint32_t flags = 0, int32_t variable = kNoVariable,
                       const char* defaultText = nullptr) {
    return {type, flags, variable, PinDirection::Input, defaultText};
}

}  // namespace test_module

#endif
