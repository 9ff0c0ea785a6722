/*
 * Turns the words of a command line into a list of module setups. The constructor registers
 * readers that run while the parser works and write into the last module of the list, so an
 * option's place on the line decides which module it sets. The reader of --then also notes how
 * many operands had been read, and after parsing takeLibraries cuts the operands at those marks.
 * checkTimes reads the raw words before parsing, which lets the --set reader take a pending time
 * as its own.
 */
#include "tools/modhost/cli/chain_options.h"

#include "tools/modhost/text/pin_text.h"

namespace modhost {

namespace {

// One side of --feed OUT=IN: a number from 1 (stored from 0) or a pin's name. Anything that looks
// like a number but is none from 1 up is refused, as is an empty side.
bool readFeedSide(const std::string& text, int32_t* number, std::string* name) {
    // The sign is dropped for the test but stays in `text`, so "-3" counts as a number and fails
    // the range from 1 instead of passing as a pin's name. "2" is stored as 1.
    const std::string digits =
        !text.empty() && (text[0] == '-' || text[0] == '+') ? text.substr(1) : text;
    if (!digits.empty() && digits.find_first_not_of("0123456789") == std::string::npos) {
        int64_t value = 0;
        std::string error;
        if (!parseInteger("--feed", text, 1, 1 << 16, &value, &error)) {
            return false;
        }
        *number = static_cast<int32_t>(value - 1);
        return true;
    }
    *name = text;
    return !trimmed(text).empty();
}

}  // namespace

ChainOptions::ChainOptions(OptionParser* parser, std::vector<ModuleSetup>* modules,
                           const std::vector<std::string>* operands)
    : modules_(modules), operands_(operands), parser_(parser) {
    modules_->assign(1, ModuleSetup());
    parser->action("--then", [this] {
        modules_->emplace_back();
        // The operands read so far mark where this module's begin: "a.so x.mid --then b.so" makes
        // starts_ {0, 2}. Modules and marks grow together, so takeLibraries can use one index for
        // both.
        starts_.push_back(operands_->size());
    });
    parser->option("--set", [this](const std::string& value, std::string* why) {
        ParameterSetting setting;
        std::string error;
        if (!parseSetting(value, &setting, &error)) {
            *why = "needs NAME=VALUE";
            return false;
        }
        if (pendingAt_ >= 0) {
            modules_->back().timedSettings.push_back({pendingAt_, setting});
            pendingAt_ = -1;
        } else {
            modules_->back().settings.push_back(setting);
        }
        return true;
    });
    parser->option("--feed", [this](const std::string& value, std::string* why) {
        if (modules_->size() < 2) {
            *why = "belongs after a --then: the first module has no module before it";
            return false;
        }
        // The first = splits, so "out=2" leaves output at -1 with the name "out" and makes input
        // 1.
        const size_t equals = value.find('=');
        Feed feed{-1, -1};
        if (equals == std::string::npos ||
            !readFeedSide(value.substr(0, equals), &feed.output, &feed.outputName) ||
            !readFeedSide(value.substr(equals + 1), &feed.input, &feed.inputName)) {
            *why = "needs OUT=IN, each a pin's name or its number from 1";
            return false;
        }
        modules_->back().feeds.push_back(feed);
        return true;
    });
}

void ChainOptions::addTimes() {
    parser_->option("--at", [this](const std::string& value, std::string* why) {
        std::string error;
        if (!parseNumber("--at", value, 0, 1e9, &pendingAt_, &error)) {
            *why = "needs a time in seconds, 0 or more";
            pendingAt_ = -1;
            return false;
        }
        return true;
    });
}

bool ChainOptions::checkTimes(int argc, char** argv, int* exitCode) const {
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "--") {
            break;
        }
        const bool joined = word.rfind("--at=", 0) == 0;
        if (word != "--at" && !joined) {
            continue;
        }
        // The word after the time: for "--at 2 --set gain=5" with --at at index 1 it is 3, for
        // "--at=2" it is 2. Past the end it reads as empty and is refused.
        const int next = joined ? i + 1 : i + 2;
        const std::string following = next < argc ? argv[next] : "";
        if (following != "--set" && following.rfind("--set=", 0) != 0) {
            const std::string time = joined ? word.substr(5) : (i + 1 < argc ? argv[i + 1] : "");
            *exitCode = badUsage("--at " + time + " needs a --set right after it");
            return false;
        }
        i = next;
    }
    return true;
}

std::vector<std::string> ChainOptions::firstOperands() const {
    const size_t end = starts_.size() > 1 ? starts_[1] : operands_->size();
    return {operands_->begin(), operands_->begin() + static_cast<std::ptrdiff_t>(end)};
}

bool ChainOptions::takeLibraries(size_t fewest, size_t most, const char* firstNeeds,
                                 int* exitCode) const {
    const std::vector<std::string>& operands = *operands_;
    for (size_t k = 0; k < starts_.size(); ++k) {
        const size_t end = k + 1 < starts_.size() ? starts_[k + 1] : operands.size();
        const size_t given = end - starts_[k];
        // With marks {0, 2} and three operands the first module is given 2 and the second 1.
        // `fewest` has to be at least 1, as the library is read from the first operand.
        if (k == 0 ? given < fewest || given > most : given != 1) {
            *exitCode = badUsage(
                k == 0 ? std::string(firstNeeds)
                       : "each --then needs one LIB, module " + std::to_string(k + 1) +
                             (end == starts_[k] ? " has none"
                                                : " has " + operands[starts_[k] + 1] + " too"));
            return false;
        }
        (*modules_)[k].library = operands[starts_[k]];
    }
    return true;
}

}  // namespace modhost
