// Each module object is one allocation made by makeModule, its pin table one more made by open,
// and close releases both; nothing else allocates: no MIDI message, status change or process call.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/host_instance.h"
#include "host/module_library.h"
#include "tests/allocation/allocation_hooks.h"
#include "tests/support/library_paths.h"

namespace {

using allocation::countDuring;
using allocation::Counts;

constexpr int32_t kNoteOn = 0x00403C90;  // channel 1, key 60, velocity 64
constexpr int32_t kTimingClock = 0xF8;
constexpr int32_t kChanged = static_cast<int32_t>(PinStatus::Changed);
constexpr int32_t kUpdating = static_cast<int32_t>(PinStatus::Updating);

host::ModuleLibrary& library(const std::string& path) {
    static std::vector<std::unique_ptr<host::ModuleLibrary>> loaded;
    for (const auto& entry : loaded) {
        if (entry->path() == path) {
            return *entry;
        }
    }
    std::string error;
    auto loadedLibrary = host::ModuleLibrary::load(path, &error);
    if (loadedLibrary == nullptr) {
        ADD_FAILURE() << error;
        std::abort();
    }
    loaded.push_back(std::move(loadedLibrary));
    return *loaded.back();
}

// A host that keeps no request log and has no observer, so that answering allocates nothing.
std::unique_ptr<host::HostInstance> quietInstance(const std::string& path, int32_t pinCount) {
    host::HostOptions options;
    options.observer = std::make_shared<host::HostObserver>();
    options.pinCount = pinCount;
    auto instance = host::HostInstance::create(library(path), options);
    instance->prepare();
    return instance;
}

Counts counts(uint64_t allocations, uint64_t releases) {
    Counts result;
    result.allocations = allocations;
    result.releases = releases;
    return result;
}

struct LifecycleCase {
    const char* name;
    std::string path;
    int32_t pinCount;
    bool withCallback;
    // open's allocations: the pin table, or none when no callback gives a pin count.
    uint64_t tableAllocations;
};

// makeModule, open and close straight through the library's entry and the record, so that the
// host's own allocations (its HostInstance, its blocks) fall outside what is counted. The prepared
// instance answers the new record's requests: the callback finds it through hostData.
TEST(Allocation, ObjectAtMakeModuleTableAtOpenBothReleasedAtClose) {
    const LifecycleCase cases[] = {
        {"decoder, 8 pins", host::decoderLibrary(), 8, true, 1},
        {"decoder, 256 pins", host::decoderLibrary(), 256, true, 1},
        {"selector, 3 pins", host::selectorLibrary(), 3, true, 1},
        {"selector, 256 pins", host::selectorLibrary(), 256, true, 1},
        {"selector, no callback", host::selectorLibrary(), 3, false, 0},
    };
    for (const LifecycleCase& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        auto answering = quietInstance(testCase.path, testCase.pinCount);
        const HostCallback callback =
            testCase.withCallback ? host::HostInstance::hostCallback() : nullptr;
        host::ModuleLibrary& moduleLibrary = library(testCase.path);

        ModuleRecord* record = nullptr;
        EXPECT_EQ(countDuring(
                      [&] { record = moduleLibrary.makeModule(0, 1, callback, answering.get()); }),
                  counts(1, 0));
        ASSERT_NE(record, nullptr);

        const uint64_t requestsBefore = answering->requestCount();
        EXPECT_EQ(countDuring([&] {
                      record->dispatcher(record, DispatchOpcode::open, 0, 0, nullptr, 0.0f);
                  }),
                  counts(testCase.tableAllocations, 0));
        // The open really went through this host: it asked at least for the pin count.
        EXPECT_EQ(answering->requestCount() > requestsBefore, testCase.withCallback);

        EXPECT_EQ(countDuring([&] {
                      record->dispatcher(record, DispatchOpcode::close, 0, 0, nullptr, 0.0f);
                  }),
                  counts(0, 1 + testCase.tableAllocations));
    }
}

struct EventCase {
    const char* name;
    // Something the host does to an open instance, and the host requests it must lead to.
    std::function<void(host::HostInstance&)> action;
    uint64_t requests;
    // Run once before counting: a parameter the case needs.
    std::function<void(host::HostInstance&)> setUp = [](host::HostInstance&) {};
};

// Runs each case on a freshly opened instance, several times over, counting only the action.
void expectNoAllocation(const std::string& path, int32_t pinCount,
                        const std::vector<EventCase>& cases) {
    constexpr int kRepeats = 8;
    for (const EventCase& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        auto instance = quietInstance(path, pinCount);
        instance->open();
        testCase.setUp(*instance);
        const uint64_t requestsBefore = instance->requestCount();
        EXPECT_EQ(countDuring([&] {
                      for (int repeat = 0; repeat < kRepeats; ++repeat) {
                          testCase.action(*instance);
                      }
                  }),
                  counts(0, 0));
        EXPECT_EQ(instance->requestCount() - requestsBefore, testCase.requests * kRepeats);
        EXPECT_TRUE(instance->guardsIntact());
    }
}

TEST(Allocation, DecoderEventsAndProcessCallsAllocateNothing) {
    const std::vector<EventCase> cases = {
        {"accepted note-on", [](host::HostInstance& h) { h.sendMidi(0, kNoteOn, 0); }, 20},
        {"accepted system message, top byte set",
         [](host::HostInstance& h) { h.sendMidi(7, static_cast<int32_t>(0xFF7F7FF2u), 3); }, 20},
        {"timing clock dropped by Strip Out Timing",
         [](host::HostInstance& h) { h.sendMidi(0, kTimingClock, 0); }, 0},
        {"note-on dropped by Channel 2", [](host::HostInstance& h) { h.sendMidi(0, kNoteOn, 0); },
         0, [](host::HostInstance& h) { h.setParameter(1, 2); }},
        {"parameter change", [](host::HostInstance& h) { h.setParameter(0, 2); }, 20},
        {"status Changed on every pin",
         [](host::HostInstance& h) {
             for (int32_t pin = 0; pin < 8; ++pin) {
                 h.sendPinStatus(pin, kChanged);
             }
         },
         8 * 20},
        {"status Updating on an output",
         [](host::HostInstance& h) { h.sendPinStatus(5, kUpdating); }, 20},
        {"status for a pin outside the table",
         [](host::HostInstance& h) { h.sendPinStatus(99, kChanged); }, 0},
        {"process call", [](host::HostInstance& h) { h.process(); }, 1},
    };
    expectNoAllocation(host::decoderLibrary(), 8, cases);
}

TEST(Allocation, SelectorEventsAndProcessCallsAllocateNothing) {
    const auto select = [](int16_t value) {
        return [value](host::HostInstance& h) { h.setParameter(0, value); };
    };
    const std::vector<EventCase> cases = {
        {"forwarded from the selected input",
         [](host::HostInstance& h) { h.sendMidi(100, kNoteOn, 1); }, 1, select(2)},
        {"forwarded from the last of many inputs",
         [](host::HostInstance& h) { h.sendMidi(100, kNoteOn, 13); }, 1, select(14)},
        {"dropped from another input", [](host::HostInstance& h) { h.sendMidi(100, kNoteOn, 0); },
         0, select(2)},
        {"dropped with Select 0", [](host::HostInstance& h) { h.sendMidi(100, kNoteOn, -1); }, 0,
         select(0)},
        {"parameter change", [](host::HostInstance& h) { h.setParameter(0, 3); }, 1},
        {"status Changed on every pin",
         [](host::HostInstance& h) {
             for (int32_t pin = 0; pin < 16; ++pin) {
                 h.sendPinStatus(pin, kChanged);
             }
         },
         16},
        {"process call", [](host::HostInstance& h) { h.process(); }, 1},
    };
    expectNoAllocation(host::selectorLibrary(), 16, cases);
}

}  // namespace
