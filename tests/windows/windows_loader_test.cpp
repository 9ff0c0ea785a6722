// The module host library on the Windows loader: each module DLL loads, answers through its two
// entries, unloads with its library, and every refusal comes back as one line naming the file.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "host/module_library.h"
#include "tests/support/library_paths.h"

namespace {

std::string baseName(const std::string& path) {
    // Windows paths may use either separator, so the last of both kinds counts; a path without one
    // is returned whole.
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

struct Library {
    // Becomes the test's name suffix, so it may hold just letters, digits and underscores.
    const char* what;
    std::string path;
};

// GoogleTest finds this by argument type and prints the path on failure instead of the struct's
// raw bytes.
void PrintTo(const Library& library, std::ostream* out) {
    *out << library.path;
}

class WindowsLoader : public testing::TestWithParam<Library> {};

TEST_P(WindowsLoader, LoadsDescribesAndUnloadsWithTheLibrary) {
    const std::string name = baseName(GetParam().path);
    // A copy already in the process would make both later handle checks meaningless, so the test
    // stops here.
    ASSERT_EQ(GetModuleHandleA(name.c_str()), nullptr) << name << " loaded before the test";
    {
        std::string error;
        auto library = host::ModuleLibrary::load(GetParam().path, &error);
        ASSERT_NE(library, nullptr) << error;
        EXPECT_NE(GetModuleHandleA(name.c_str()), nullptr);

        // Zeroed first, so an entry that returns 1 without filling the struct fails the two checks
        // after it.
        ModuleProperties properties{};
        EXPECT_EQ(library->getModuleProperties(0, &properties), 1);
        EXPECT_EQ(properties.interfaceVersion, 2230);
        EXPECT_NE(properties.name, nullptr);
    }
    // The inner block has destroyed `library` by now. Windows unmaps a DLL when its last reference
    // goes, so a null handle shows that the load was given back.
    EXPECT_EQ(GetModuleHandleA(name.c_str()), nullptr) << name << " still mapped after unload";
}

INSTANTIATE_TEST_SUITE_P(BothModules, WindowsLoader,
                         testing::Values(Library{"decoder", host::decoderLibrary()},
                                         Library{"selector", host::selectorLibrary()}),
                         [](const testing::TestParamInfo<Library>& info) {
                             return std::string(info.param.what);
                         });

struct Refusal {
    const char* what;
    std::string path;
    const char* reason;  // a piece of the expected text
};

void PrintTo(const Refusal& refusal, std::ostream* out) {
    *out << refusal.path;
}

class WindowsLoaderRefusal : public testing::TestWithParam<Refusal> {};

TEST_P(WindowsLoaderRefusal, GivesOneLineNamingTheFile) {
    std::string error;
    EXPECT_EQ(host::ModuleLibrary::load(GetParam().path, &error), nullptr);
    // Searching backwards from position 0 can match at the start alone, so the text must begin
    // with the path.
    EXPECT_EQ(error.rfind(GetParam().path, 0), 0u) << error;
    EXPECT_NE(error.find(GetParam().reason), std::string::npos) << error;
    // Windows' own error texts end in a line break, and some hold a %1 where the file name
    // belongs; neither may reach the caller.
    EXPECT_EQ(error.find_first_of("\r\n"), std::string::npos) << error;
    EXPECT_EQ(error.find("%1"), std::string::npos) << error;
    EXPECT_NE(error.back(), ' ') << error;
}

// The first two cases ask for just the separator after the path, so they do not depend on the
// system's wording. kernel32.dll does load, so its refusal has to come from the search for the
// entries.
INSTANTIATE_TEST_SUITE_P(
    Files, WindowsLoaderRefusal,
    testing::Values(Refusal{"missing", "/nonexistent/folder/quorvel.dll", ": "},
                    Refusal{"not_a_dll", NOT_A_LIBRARY, ": "},
                    // A DLL that loads but is no module library.
                    Refusal{"no_entries", "kernel32.dll", "no getModuleProperties entry"}),
    [](const testing::TestParamInfo<Refusal>& info) { return std::string(info.param.what); });

}  // namespace
