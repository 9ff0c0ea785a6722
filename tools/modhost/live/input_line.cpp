/*
 * Gathers bytes from a file descriptor into lines, and parses a line into a command.
 * InputLines::poll() waits and hands over to read(), which keeps an unfinished line in pending_
 * from one call to the next until endLine() passes it on. parseInputLine() keeps no state between
 * calls and takes one line at a time.
 */
#include "tools/modhost/live/input_line.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "tools/modhost/text/number_text.h"
#include "tools/modhost/text/pin_text.h"

namespace modhost::live {

namespace {

const char kForms[] = "(set [@K] NAME VALUE, params, help or quit)";

// "@K" picks module K of the chain, counted from 1.
bool takeModule(std::string* rest, int32_t* module, std::string* error) {
    // Without "@K" the caller's module number stays as it was, -1 from a fresh InputCommand.
    if (rest->empty() || (*rest)[0] != '@') {
        return true;
    }
    // For "@2 Gain 5" the blank is at 2, so one character, "2", is the number; module becomes 1
    // and rest "Gain 5".
    const size_t end = rest->find(' ');
    const std::string number = rest->substr(1, end == std::string::npos ? end : end - 1);
    int64_t k = 0;
    if (!parseWholeNumber(number, 1, 1000, &k)) {
        *error = "\"@" + number + "\" is no module number (@1 is the first)";
        return false;
    }
    *module = static_cast<int32_t>(k - 1);
    *rest = end == std::string::npos ? "" : trimmed(rest->substr(end));
    return true;
}

}  // namespace

bool parseInputLine(const std::string& line, InputCommand* command, std::string* error) {
    *command = InputCommand{};
    const std::string text = trimmed(line);
    if (text.empty() || text[0] == '#') {
        return true;
    }
    struct Word {
        const char* word;
        InputCommand::Kind kind;
    };
    static const Word words[] = {{"quit", InputCommand::Kind::Quit},
                                 {"help", InputCommand::Kind::Help},
                                 {"params", InputCommand::Kind::Params},
                                 {"controls", InputCommand::Kind::Params}};
    for (const Word& word : words) {
        if (text == word.word) {
            command->kind = word.kind;
            return true;
        }
    }
    if (text.compare(0, 4, "set ") != 0) {
        *error = "unknown command " + quoted(text) + " " + kForms;
        return false;
    }
    std::string rest = trimmed(text.substr(4));
    if (!takeModule(&rest, &command->module, error)) {
        return false;
    }
    // The first "=" splits if there is one, else the last blank: "Cut off 12" gives name "Cut off"
    // and value "12".
    size_t split = rest.find('=');
    size_t valueAt = split + 1;
    if (split == std::string::npos) {
        split = rest.find_last_of(' ');
        valueAt = split + 1;
    }
    // Refuses a single word, an empty name ("=5") and an empty value ("Gain=").
    if (split == std::string::npos || split == 0 || valueAt >= rest.size()) {
        *error = "set needs a NAME and a VALUE, got " + quoted(text) + " " + kForms;
        return false;
    }
    command->kind = InputCommand::Kind::Set;
    command->name = trimmed(rest.substr(0, split));
    command->value = trimmed(rest.substr(valueAt));
    return true;
}

bool InputLines::poll(int milliseconds, std::vector<InputLine>* lines) {
    pollfd input{file_, POLLIN, 0};
    // A timeout or a failed wait, such as one a signal interrupts, is not the end of input.
    if (::poll(&input, 1, milliseconds) <= 0) {
        return true;
    }
    return read(lines);
}

bool InputLines::read(std::vector<InputLine>* lines) {
    char bytes[4096];
    const ssize_t count = ::read(file_, bytes, sizeof bytes);
    if (count < 0 && (errno == EINTR || errno == EAGAIN)) {
        return true;
    }
    if (count <= 0) {
        // An overlong last line has left pending_ empty, so discarding_ must be tested too for it
        // to be reported.
        if (!pending_.empty() || discarding_) {
            endLine(lines);
        }
        return false;
    }
    for (ssize_t b = 0; b < count; ++b) {
        if (bytes[b] == '\n') {
            endLine(lines);
        } else if (pending_.size() == kLineLimit) {
            // Past the limit: nothing more of this line is kept.
            pending_.clear();
            discarding_ = true;
        } else if (!discarding_) {
            pending_ += bytes[b];
        }
    }
    return true;
}

void InputLines::endLine(std::vector<InputLine>* lines) {
    if (!pending_.empty() && pending_.back() == '\r') {
        pending_.pop_back();
    }
    // Either way one entry is added per line end, blank lines included.
    lines->push_back(discarding_ ? InputLine{"", true} : InputLine{pending_, false});
    pending_.clear();
    discarding_ = false;
}

}  // namespace modhost::live
