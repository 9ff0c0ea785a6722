// The line a helper leaves for the host's log when the system lacks part of its sandbox: none
// when all of it holds, else each part missing and what a module can then still do.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge/helper/sandbox_note.h"

namespace bridge {
namespace {

struct Case {
    const char* name;
    SandboxOutcome outcome;
    std::vector<std::string> said;  // each in the line, in this order
};

TEST(SandboxNote, SaysWhatIsMissingAndWhatItLeaves) {
    const Case cases[] = {
        {"everything", {11, true, true}, {}},
        {"the first Landlock with scopes", {6, true, true}, {}},
        {"an older Landlock", {5, true, true}, {"Landlock 5", "abstract sockets"}},
        {"no Landlock", {0, true, true}, {"no Landlock", "/proc/PID/mem", "/proc/PID/fd"}},
        {"no filter, signals scoped", {6, false, true}, {"no system call filter", "limits"}},
        {"no filter, signals not scoped",
         {3, false, true},
         {"Landlock 3", "no system call filter", "and signal it"}},
        {"capabilities kept", {11, true, false}, {"capabilities"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string note = sandboxNote(c.outcome);
        if (c.said.empty()) {
            EXPECT_EQ(note, "");
            continue;
        }
        EXPECT_EQ(note.rfind("the host is only partly protected from the module: ", 0), 0U) << note;
        EXPECT_EQ(note.find('\n'), std::string::npos);
        size_t at = 0;
        for (const std::string& part : c.said) {
            at = note.find(part, at);
            EXPECT_NE(at, std::string::npos) << part << " in: " << note;
        }
        if (c.outcome.landlock >= 6 && c.outcome.filter) {
            EXPECT_EQ(note.find("signal"), std::string::npos) << note;
        }
    }
}

}  // namespace
}  // namespace bridge
