// The plug-ins' own event entries, made for their final classes: every event the layer's
// eventEntry ignores, they ignore too, and a routine event runs its routine on the object.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "host/host_instance.h"
#include "tests/module_base/counting_routine.h"
#include "tests/support/library_paths.h"
#include "tests/support/load_library.h"

namespace {

using host::HostInstance;
using layer_test::countingRoutine;
using layer_test::routineCalls;
using layer_test::RoutineCalls;

struct Plugin {
    const char* name;
    std::string path;
    // The number of host pins the instance is opened with, and so also the first index past its
    // table.
    int32_t pinCount;
};

std::vector<Plugin> plugins() {
    return {{"decoder", host::decoderLibrary(), 8}, {"selector", host::selectorLibrary(), 5}};
}

// Keeps the low 32 bits of the address, the width of the event word that carries it.
int32_t routineWord(ModuleRoutine routine) {
    return static_cast<int32_t>(reinterpret_cast<uintptr_t>(routine));
}

struct IgnoredEvent {
    const char* name;
    ModuleEvent event;
};

// On an opened instance of each plug-in, no event the layer ignores makes a request or runs a
// routine.
TEST(FinalModuleEvents, IgnoreWhatTheLayerIgnores) {
    // Words are chosen to be valid for another type of event: pin 3 exists in both plug-ins, which
    // have 8 and 5 pins, and type 22 carries a real routine's address. Only the type can then be
    // the reason for ignoring them.
    const IgnoredEvent ignored[] = {
        {"type 1", {0, static_cast<EventType>(1), 1, 0, 3, 0}},
        {"type 3", {0, static_cast<EventType>(3), 1, 0, 3, 0}},
        {"type 20", {0, static_cast<EventType>(20), 1, 0, 3, 0}},
        {"type 22", {0, static_cast<EventType>(22), 1, 0, routineWord(&countingRoutine), 0}},
        {"type -1", {0, static_cast<EventType>(-1), 1, 0, 3, 0}},
        {"status for pin -1", {0, EventType::pinStatusChange, 1, 0, -1, 0}},
        {"status for the first pin past the table", {0, EventType::pinStatusChange, 1, 0, 0, 0}},
        {"status for pin 99", {0, EventType::pinStatusChange, 1, 0, 99, 0}},
        {"routine word 0", {0, EventType::callRoutine, 0, 0, 0, 0}},
    };
    for (const Plugin& plugin : plugins()) {
        SCOPED_TRACE(plugin.name);
        // Declared before the instance so that it is destroyed after it: the instance's record
        // points to code inside this library, which must stay loaded until the instance is gone.
        const auto library = test_support::loadOrFail(plugin.path);
        ASSERT_NE(library, nullptr);
        host::HostOptions options;
        options.pinCount = plugin.pinCount;
        auto instance = HostInstance::create(*library, options);
        ASSERT_NE(instance, nullptr);
        instance->open();
        // Taken by value because the loop may change the entry. The shared array keeps its 0, so
        // the decoder is sent index 8 and the selector index 5.
        for (IgnoredEvent entry : ignored) {
            SCOPED_TRACE(entry.name);
            // The index past the table depends on the plug-in and is filled in here. The type has
            // to be tested as well, because the routine event also has 0 in this word and must
            // keep it.
            if (entry.event.type == EventType::pinStatusChange && entry.event.extra == 0) {
                entry.event.extra = plugin.pinCount;
            }
            // Log and counter are reset for each event, so a failure is reported under the name of
            // the event that caused it.
            instance->clearRequests();
            routineCalls = RoutineCalls();
            instance->sendEvent(entry.event);
            EXPECT_TRUE(instance->requests().empty());
            EXPECT_EQ(routineCalls.count, 0);
        }
        // A null object or event reaches nothing.
        ModuleEvent status{0, EventType::pinStatusChange, 1, 0, 0, 0};
        instance->clearRequests();
        // The entry is called directly so that the test can choose the object. The event is
        // otherwise valid, naming pin 0, so the null object is the only reason for nothing to
        // happen.
        instance->record()->eventHandler(nullptr, &status);
        instance->record()->eventHandler(instance->record()->object, nullptr);
        EXPECT_TRUE(instance->requests().empty());
        EXPECT_TRUE(instance->guardsIntact());
    }
}

TEST(FinalModuleEvents, RunARoutineOnceOnTheObject) {
    for (const Plugin& plugin : plugins()) {
        SCOPED_TRACE(plugin.name);
        const auto library = test_support::loadOrFail(plugin.path);
        ASSERT_NE(library, nullptr);
        // The default options are enough, because running a routine does not depend on how many
        // pins the host has.
        auto instance = HostInstance::create(*library);
        ASSERT_NE(instance, nullptr);
        instance->open();
        instance->clearRequests();
        routineCalls = RoutineCalls();
        instance->runRoutine(&countingRoutine);
        EXPECT_EQ(routineCalls.count, 1);
        EXPECT_EQ(routineCalls.object, instance->record()->object);
        EXPECT_TRUE(instance->requests().empty());
    }
}

}  // namespace
