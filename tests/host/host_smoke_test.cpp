// The module host library loads every module library and drives an instance through its record.
#include <gtest/gtest.h>

#include "host/host_instance.h"
#include "tests/module_base/test_module/test_module_driver.h"
#include "tests/support/library_paths.h"

namespace {

TEST(StandInHost, LoadsEveryLibraryAndRunsAnInstance) {
    // Each library goes through the same full round with default options: load, create, open,
    // process and close.
    for (const std::string& path :
         {host::decoderLibrary(), host::selectorLibrary(), test_module::libraryPath()}) {
        std::string error;
        auto library = host::ModuleLibrary::load(path, &error);
        ASSERT_NE(library, nullptr) << error;
        auto instance = host::HostInstance::create(*library);
        ASSERT_NE(instance, nullptr);
        instance->open();
        instance->process();
        // Open and process together must have reached the host at least once, which shows that the
        // callback is connected.
        EXPECT_FALSE(instance->requests().empty());
        EXPECT_EQ(instance->close(), 1);
    }
}

TEST(StandInHost, RefusesAFileThatIsNoModuleLibrary) {
    // A path that cannot be opened gives null and a reason, with no exception to catch.
    std::string error;
    EXPECT_EQ(host::ModuleLibrary::load("/nonexistent/quorvel.so", &error), nullptr);
    EXPECT_FALSE(error.empty());
}

}  // namespace
