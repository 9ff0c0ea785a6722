// The lines a person types while modhost live plays, as they are read.
#include <gtest/gtest.h>

#include "tools/modhost/live/input_line.h"

namespace {

using modhost::live::InputCommand;
using modhost::live::parseInputLine;

struct LineCase {
    const char* line;
    InputCommand::Kind kind;
    int32_t module;
    const char* name;
    const char* value;
};

TEST(LiveInputLine, ReadsSetQuitAndBlankLines) {
    const LineCase cases[] = {
        {"set Select 2", InputCommand::Kind::Set, -1, "Select", "2"},
        {"  set   Select   2  ", InputCommand::Kind::Set, -1, "Select", "2"},
        {"set Select=2", InputCommand::Kind::Set, -1, "Select", "2"},
        {"set Strip Out None", InputCommand::Kind::Set, -1, "Strip Out", "None"},
        {"set Strip Out=None", InputCommand::Kind::Set, -1, "Strip Out", "None"},
        {"set @2 Channel 3", InputCommand::Kind::Set, 1, "Channel", "3"},
        {"quit", InputCommand::Kind::Quit, -1, "", ""},
        {"", InputCommand::Kind::Nothing, -1, "", ""},
        {"# a comment", InputCommand::Kind::Nothing, -1, "", ""},
    };
    for (const LineCase& one : cases) {
        SCOPED_TRACE(one.line);
        InputCommand command;
        std::string error;
        ASSERT_TRUE(parseInputLine(one.line, &command, &error)) << error;
        EXPECT_EQ(command.kind, one.kind);
        EXPECT_EQ(command.module, one.module);
        EXPECT_EQ(command.name, one.name);
        EXPECT_EQ(command.value, one.value);
    }
}

TEST(LiveInputLine, RefusesWhatItCannotRead) {
    for (const char* line : {"set", "set Select", "set =2", "set Select=", "sett Select 2",
                             "set @0 Select 2", "set @x Select 2", "set @2", "play"}) {
        SCOPED_TRACE(line);
        InputCommand command;
        std::string error;
        EXPECT_FALSE(parseInputLine(line, &command, &error));
        EXPECT_FALSE(error.empty());
    }
}

}  // namespace
