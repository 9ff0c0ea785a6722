// The lines a person types while modhost live plays, as they are read.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <thread>

#include "tools/modhost/live/input_line.h"

namespace {

using modhost::live::InputCommand;
using modhost::live::InputLine;
using modhost::live::InputLines;
using modhost::live::parseInputLine;

// Checks how typed console text becomes commands, in two separate stages. Tables of single lines
// go through parseInputLine, which must either fill a command or return false with an error text.
// The reading stage is driven through a real pipe: a writer thread feeds bytes while readAll polls
// InputLines until the input ends, collecting lines and the largest backlog seen between polls.
struct LineCase {
    const char* line;
    InputCommand::Kind kind;
    int32_t module;
    const char* name;
    const char* value;
};

TEST(LiveInputLine, ReadsSetQuitAndBlankLines) {
    // Without an equals sign the last word is the value and the words before it form the name, so
    // "set Strip Out None" splits into "Strip Out" and "None". Modules are typed from 1 but stored
    // from 0: "@2" gives 1, and -1 means none was typed. Blank and comment lines parse
    // successfully as Nothing.
    const LineCase cases[] = {
        {"set Select 2", InputCommand::Kind::Set, -1, "Select", "2"},
        {"  set   Select   2  ", InputCommand::Kind::Set, -1, "Select", "2"},
        {"set Select=2", InputCommand::Kind::Set, -1, "Select", "2"},
        {"set Strip Out None", InputCommand::Kind::Set, -1, "Strip Out", "None"},
        {"set Strip Out=None", InputCommand::Kind::Set, -1, "Strip Out", "None"},
        {"set @2 Channel 3", InputCommand::Kind::Set, 1, "Channel", "3"},
        {"quit", InputCommand::Kind::Quit, -1, "", ""},
        {"help", InputCommand::Kind::Help, -1, "", ""},
        {"params", InputCommand::Kind::Params, -1, "", ""},
        {" controls ", InputCommand::Kind::Params, -1, "", ""},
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
    // "@0" is refused because typed module numbers start at 1.
    for (const char* line :
         {"set", "set Select", "set =2", "set Select=", "sett Select 2", "set @0 Select 2",
          "set @x Select 2", "set @2", "play", "params Select", "helpme"}) {
        SCOPED_TRACE(line);
        InputCommand command;
        std::string error;
        EXPECT_FALSE(parseInputLine(line, &command, &error));
        EXPECT_FALSE(error.empty());
    }
}

// Every line a pipe brings, as poll() hands them on until the end of input.
std::vector<InputLine> readAll(InputLines* input, size_t* mostPending) {
    std::vector<InputLine> lines;
    // The same vector goes into each call, so lines must be appended, including an unterminated
    // last one by the time poll returns false.
    while (input->poll(1000, &lines)) {
        *mostPending = std::max(*mostPending, input->pendingBytes());
    }
    return lines;
}

// LF and CRLF ends, a line at the limit, a 64 MB line that is never held (only the limit's worth
// is kept while it streams past), the line after it, and a last line without its end.
TEST(LiveInputLines, ReadsLinesEndedEitherWayAndDropsALineTooLongWithoutHoldingIt) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    const std::string atLimit(InputLines::kLineLimit, 'a');
    // A pipe holds far less than this test writes, so writing on the reading thread would block
    // forever.
    std::thread writer([&] {
        auto put = [&](const std::string& text) {
            // A write may accept only part of the text, so the loop resumes after the bytes
            // already sent.
            for (size_t sent = 0; sent < text.size();) {
                const ssize_t count = write(ends[1], text.data() + sent, text.size() - sent);
                ASSERT_GT(count, 0);
                sent += static_cast<size_t>(count);
            }
        };
        put("set Select 2\r\nquit\n\r\n" + atLimit + "\n");
        const std::string chunk(1 << 20, 'x');
        for (int k = 0; k < 64; ++k) {
            put(chunk);
        }
        // The first line end closes the 64 MB line; the extra "b" makes the next long one exceed
        // the limit by one byte.
        put("\r\nhelp\n" + atLimit + "b\nparams");
        // Closing the write end is what lets readAll finish.
        close(ends[1]);
    });
    InputLines input(ends[0]);
    size_t mostPending = 0;
    const std::vector<InputLine> lines = readAll(&input, &mostPending);
    writer.join();
    close(ends[0]);
    // An overlong line keeps its place as empty text with the flag set, which tells it from a
    // blank line.
    const std::vector<std::pair<std::string, bool>> expected = {
        {"set Select 2", false}, {"quit", false}, {"", false},      {atLimit, false}, {"", true},
        {"help", false},         {"", true},      {"params", false}};
    ASSERT_EQ(lines.size(), expected.size());
    for (size_t k = 0; k < lines.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(lines[k].text, expected[k].first);
        EXPECT_EQ(lines[k].tooLong, expected[k].second);
    }
    EXPECT_LE(mostPending, InputLines::kLineLimit);
}

}  // namespace
