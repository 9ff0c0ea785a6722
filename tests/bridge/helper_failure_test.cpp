// Every way the helper's start can go wrong ends the same way for the plug-in: state failed and
// one line in the header saying why (exit 1 when the module cannot be played, 2 for a bad
// argument), or, before the memory is known to be the plug-in's, exit 2 with the header left as
// it was; always one line on stderr.
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <string>
#include <vector>

#include "tests/bridge/helper_cases.h"
#include "tests/bridge/temp_bundle.h"
#include "tests/support/child_process.h"

namespace bridge_test {
namespace {

using bridge::PortKind;

// One row of the table: how to bring the failure about, and what must be seen once the helper has
// exited.
struct FailureCase {
    // Becomes part of the test's name, so it must be unique and hold only letters and digits.
    const char* name;
    // Writes what the case needs into the bundle or the memory; gives the helper's arguments.
    std::function<std::vector<std::string>(const TempBundle&, HelperSession*)> prepare;
    uint32_t state;  // the header's state once the helper is gone
    // 128 plus the signal's number when the module crashes.
    int exitStatus;
    // Looked for in the stderr line, and in the header's message too when the state is failed.
    const char* says;  // a part of the message
};

// The helper's arguments in their order: bundle folder, module file name, rate, longest block.
// Rate and block are valid here, so a case built on this fails for its own reason.
std::vector<std::string> argumentsFor(const TempBundle& bundle, const std::string& name) {
    return {bundle.path(), name, "48000", "1024"};
}

// Starts from the decoder's valid module file and applies one change, so that change alone
// explains the failure. The lambda holds `change` by value because it runs in the test body, long
// after the table was built.
std::function<std::vector<std::string>(const TempBundle&, HelperSession*)> withFile(
    const std::function<void(bridge::ModuleFile*)>& change) {
    return [change](const TempBundle& bundle, HelperSession*) {
        bridge::ModuleFile file = decoderModuleFile();
        change(&file);
        return argumentsFor(bundle, bundle.writeModule("case.module", file));
    };
}

// The counterpart of withFile for the command line: the module file is valid and `last` takes the
// place of rate and block.
std::function<std::vector<std::string>(const TempBundle&, HelperSession*)> withArguments(
    const std::vector<std::string>& last) {
    return [last](const TempBundle& bundle, HelperSession*) {
        std::vector<std::string> arguments = {
            bundle.path(), bundle.writeModule("case.module", decoderModuleFile())};
        arguments.insert(arguments.end(), last.begin(), last.end());
        return arguments;
    };
}

// The expected state tells how far the start came. Rows with kHelperStarting stop before the
// helper may write to the memory, so their reason appears on stderr alone; the others must put it
// in the header as well.
const FailureCase kCases[] = {
    {"MissingModuleFile",
     [](const TempBundle& bundle, HelperSession*) { return argumentsFor(bundle, "absent.module"); },
     bridge::kHelperFailed, 1, "absent.module: cannot open: No such file or directory"},
    {"ModuleFileNameWithASlash",
     [](const TempBundle& bundle, HelperSession*) {
         // The file does exist in the inner folder, so the refusal can only come from the name.
         bundle.writeModule("inner/case.module", decoderModuleFile());
         return argumentsFor(bundle, "inner/case.module");
     },
     bridge::kHelperFailed, 2, "without '/'"},
    {"ModuleFileNameWithoutItsSuffix",
     [](const TempBundle& bundle, HelperSession*) {
         // The content is a valid module file; only the suffix differs.
         return argumentsFor(bundle, bundle.writeModule("case.ttl", decoderModuleFile()));
     },
     bridge::kHelperFailed, 2, "ending in .module"},
    {"UnreadableModuleFile",
     [](const TempBundle& bundle, HelperSession*) {
         return argumentsFor(bundle, bundle.write("case.module", "library quorvel.so\n"));
     },
     bridge::kHelperFailed, 1, "line 1"},
    {"BundleThatIsNoFolder",
     [](const TempBundle& bundle, HelperSession*) {
         const std::string name = bundle.writeModule("case.module", decoderModuleFile());
         // The path of the file just written serves as the bundle: it exists, but is no folder.
         return std::vector<std::string>{bundle.path() + "/" + name, name, "48000", "1024"};
     },
     bridge::kHelperFailed, 2, "not a folder"},
    {"LibraryThatIsNoModule",
     withFile([](bridge::ModuleFile* file) { file->library = NOT_A_MODULE_LIBRARY; }),
     bridge::kHelperFailed, 1, "not a module library"},
    {"LibraryThatIsNoLibrary",
     [](const TempBundle& bundle, HelperSession*) {
         // A file is present at the library's path, so the failure comes from its content and not
         // from its absence.
         bundle.write("lib/quorvel.so", "not a library\n");
         bridge::ModuleFile file = decoderModuleFile();
         file.library = "lib/quorvel.so";
         return argumentsFor(bundle, bundle.writeModule("case.module", file));
     },
     bridge::kHelperFailed, 1, "not an ELF shared library"},
    {"MissingLibraryInTheBundle",
     withFile([](bridge::ModuleFile* file) { file->library = "lib/absent.so"; }),
     bridge::kHelperFailed, 1, "lib/absent.so"},
    {"RelativeLibraryOutOfTheBundle",
     withFile([](bridge::ModuleFile* file) { file->library = "lib/../../quorvel.so"; }),
     bridge::kHelperFailed, 1, "stays inside the bundle"},
    {"FewerSignalOutputsListed", withFile([](bridge::ModuleFile* file) { file->ports.pop_back(); }),
     bridge::kHelperFailed, 1, "lists 4 signal-out ports"},
    {"SignalInputListed", withFile([](bridge::ModuleFile* file) {
         // The decoder has no signal input, so a single listed one is already too many.
         file->ports.push_back({PortKind::signalInput, 0});
     }),
     bridge::kHelperFailed, 1, "lists 1 signal-in ports"},
    {"ControlMissing",
     withFile([](bridge::ModuleFile* file) { file->ports.erase(file->ports.begin()); }),
     bridge::kHelperFailed, 1, "lists 1 control ports"},
    {"MoreSelectorInputsThanListed",
     [](const TempBundle& bundle, HelperSession*) {
         // The port list is made for three inputs and only the count is raised afterwards. The
         // module is then asked for five while the file lists three, which is the mismatch
         // reported.
         bridge::ModuleFile file = selectorModuleFile(3);
         file.inputs = 5;
         return argumentsFor(bundle, bundle.writeModule("case.module", file));
     },
     bridge::kHelperFailed, 1, "lists 3 midi-in ports"},
    {"InputCountForAModuleWithoutDuplicatedInput",
     withFile([](bridge::ModuleFile* file) { file->inputs = 3; }), bridge::kHelperFailed, 1,
     "--inputs"},
    {"ModuleCrashingWhileOpened",
     withFile([](bridge::ModuleFile* file) { file->library = CRASHING_PINS_LIBRARY; }),
     bridge::kHelperFailed, 128 + SIGSEGV, "the module crashed (SIGSEGV) while it was opened"},
    {"RateNotANumber", withArguments({"fast", "1024"}), bridge::kHelperFailed, 2, "rate fast"},
    {"RateZero", withArguments({"0", "1024"}), bridge::kHelperFailed, 2, "rate 0"},
    {"BlockZero", withArguments({"48000", "0"}), bridge::kHelperFailed, 2, "block 0"},
    {"BlockPastAnyHost", withArguments({"48000", "1048577"}), bridge::kHelperFailed, 2,
     "block 1048577"},
    {"BlockWithAUnit", withArguments({"48000", "1k"}), bridge::kHelperFailed, 2, "block 1k"},
    {"TooFewArguments",
     [](const TempBundle& bundle, HelperSession*) {
         // No module file is written: the number of arguments is judged before any of them is
         // used.
         return std::vector<std::string>{bundle.path(), "case.module", "48000"};
     },
     bridge::kHelperStarting, 2, "usage:"},
    {"BadMagic",
     [](const TempBundle& bundle, HelperSession* session) {
         // Changed before the helper is spawned, so it meets the wrong value on its first look at
         // the memory.
         session->memory()->header.magic = 0x12345678;
         return argumentsFor(bundle, bundle.writeModule("case.module", decoderModuleFile()));
     },
     bridge::kHelperStarting, 2, "shared memory"},
    {"OtherVersion",
     [](const TempBundle& bundle, HelperSession* session) {
         // The next version up is refused as well: the number has to match exactly.
         session->memory()->header.version = bridge::kMemoryVersion + 1;
         return argumentsFor(bundle, bundle.writeModule("case.module", decoderModuleFile()));
     },
     bridge::kHelperStarting, 2, "shared memory"},
    {"OtherSize",
     [](const TempBundle& bundle, HelperSession* session) {
         session->memory()->header.size = sizeof(bridge::BridgeMemory) - 64;
         return argumentsFor(bundle, bundle.writeModule("case.module", decoderModuleFile()));
     },
     bridge::kHelperStarting, 2, "shared memory"},
};

class BridgeHelperFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(BridgeHelperFailure, EndsWithOneLineSayingWhy) {
    const FailureCase& failure = GetParam();
    // Declared before the session and so destroyed after it: the folder outlasts the session that
    // uses it.
    TempBundle bundle;
    HelperSession session;
    ASSERT_NE(session.memory(), nullptr);
    // prepare runs first because it may alter the memory the helper is about to check.
    ASSERT_TRUE(session.spawn(failure.prepare(bundle, &session)));
    // The result is not looked at, since some rows never leave kHelperStarting. Waiting for the
    // exit next means the header and stderr are read when the helper can no longer write to them.
    session.awaitStartup();
    const int exitStatus = session.awaitExit();
    // Only the crash row expects a status above 128. Under a sanitizer its exact status, state and
    // message are not the helper's own, so a nonzero exit and some report have to do.
    if (kSanitized && failure.exitStatus > 128) {
        EXPECT_NE(exitStatus, 0);
        EXPECT_FALSE(session.errorText().empty());
        return;
    }
    EXPECT_EQ(exitStatus, failure.exitStatus);
    EXPECT_EQ(session.memory()->header.state, failure.state);
    const std::vector<std::string> errorLines = test_support::lines(session.errorText());
    // Fatal, because the first line is indexed right after.
    ASSERT_EQ(errorLines.size(), 1U) << session.errorText();
    EXPECT_NE(errorLines[0].find(failure.says), std::string::npos) << errorLines[0];
    const std::string message = session.headerMessage();
    if (failure.state == bridge::kHelperFailed) {
        EXPECT_NE(message.find(failure.says), std::string::npos) << message;
        EXPECT_EQ(message.find('\n'), std::string::npos) << message;
        // The stderr line may say more around it, but must contain the header's message whole, so
        // both places give the same reason.
        EXPECT_NE(errorLines[0].find(message), std::string::npos) << errorLines[0];
    } else {
        // An untouched header holds no message.
        EXPECT_EQ(message, "");
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, BridgeHelperFailure, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<FailureCase>& info) {
                             return std::string(info.param.name);
                         });

// Without the descriptors the plug-in hands over, the helper has nowhere to answer.
TEST(BridgeHelperStart, WithoutItsDescriptorsItExitsAtOnce) {
    TempBundle bundle;
    HelperSession session;
    // The false withholds the descriptors. The arguments are valid, so nothing else can end the
    // start.
    ASSERT_TRUE(session.spawn(
        argumentsFor(bundle, bundle.writeModule("case.module", decoderModuleFile())), false));
    EXPECT_EQ(session.awaitExit(), 2);
    EXPECT_EQ(test_support::lines(session.errorText()).size(), 1U) << session.errorText();
    // The helper could not reach the memory, so the state is still the one it had before the
    // spawn.
    EXPECT_EQ(session.memory()->header.state, bridge::kHelperStarting);
}

}  // namespace
}  // namespace bridge_test
