/*
 * Reads command lines and words the errors about them. A command first declares its options, each
 * stored as a rule; parse() then walks the words, finds the rule for each option, and take()
 * settles where the value comes from and hands it to the rule's callback. A callback that refuses
 * a value gives the reason in `why`, which take() puts into a usage message. Messages carry the
 * name given to setCommandName, one variable for the whole process, so it must be set before
 * parsing starts.
 */
#include "tools/modhost/cli/command_line.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "tools/modhost/text/number_text.h"

#ifndef MODHOST_VERSION
#error "MODHOST_VERSION names the release modhost is built for (the modhost_cli target defines it)"
#endif

namespace modhost {

namespace {

// Only the pointer is kept, so the name must outlive every message. Null means no command yet, and
// messages then start with plain "modhost:".
const char* currentCommand = nullptr;

std::string wholeNumberNeeds(int64_t low, int64_t high) {
    return "needs a whole number from " + std::to_string(low) + " to " + std::to_string(high);
}

std::string numberNeeds(double low, double high) {
    // %g writes at most 13 characters for a finite double, as in -1.79769e+308, so the longest
    // text is 50 characters and the end mark.
    char needs[96];
    std::snprintf(needs, sizeof needs, "needs a number from %g to %g", low, high);
    return needs;
}

// The whole text must be a finite number within the limits, both included. Without the isfinite
// test "nan" would pass, as it is neither below `low` nor above `high`. The value is written only
// on success.
bool readNumber(const std::string& text, double low, double high, double* value) {
    char* end = nullptr;
    errno = 0;
    const double parsed = std::strtod(text.c_str(), &end);
    if (text.empty() || errno != 0 || *end != '\0' || !std::isfinite(parsed) || parsed < low ||
        parsed > high) {
        return false;
    }
    *value = parsed;
    return true;
}

// A lone "-" counts as an operand. A negative number such as "-5" counts as an option.
bool isOption(const char* word) {
    return word[0] == '-' && word[1] != '\0';
}

}  // namespace

void setCommandName(const char* name) {
    currentCommand = name;
}

const char* commandName() {
    return currentCommand;
}

// Returns the exit code, so a caller can report and return in one statement.
int badInput(const std::string& message) {
    if (currentCommand == nullptr) {
        std::fprintf(stderr, "modhost: %s\n", message.c_str());
    } else {
        std::fprintf(stderr, "modhost %s: %s\n", currentCommand, message.c_str());
    }
    return 2;
}

int badUsage(const std::string& message) {
    const std::string help = currentCommand == nullptr
                                 ? "modhost --help"
                                 : "modhost " + std::string(currentCommand) + " --help";
    return badInput(message + " (see " + help + ")");
}

int printVersion() {
    std::printf("modhost %s\n", MODHOST_VERSION);
    return 0;
}

bool wantsHelp(int argc, char** argv) {
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            return true;
        }
    }
    return false;
}

OptionParser::OptionParser(std::function<void(FILE*)> printHelp)
    : printHelp_(std::move(printHelp)) {}

void OptionParser::flag(const char* name, bool* given) {
    // The pointer is kept in the rule, so its target must still exist when parse() runs.
    action(name, [given]() { *given = true; });
}

void OptionParser::action(const char* name, std::function<void()> act) {
    rules_.push_back({name, OptionRule::Kind::Flag, std::move(act), nullptr, ""});
}

void OptionParser::option(const char* name, Reader read) {
    rules_.push_back({name, OptionRule::Kind::Value, nullptr, std::move(read), ""});
}

void OptionParser::optionalValue(const char* name, const char* absent, Reader read) {
    rules_.push_back({name, OptionRule::Kind::OptionalValue, nullptr, std::move(read), absent});
}

void OptionParser::text(const char* name, std::string* value) {
    option(name, [value](const std::string& text, std::string*) {
        *value = text;
        return true;
    });
}

void OptionParser::integer(const char* name, int64_t low, int64_t high, int64_t* value) {
    option(name, [=](const std::string& text, std::string* why) {
        if (!parseWholeNumber(text, low, high, value)) {
            *why = wholeNumberNeeds(low, high);
            return false;
        }
        return true;
    });
}

void OptionParser::number(const char* name, double low, double high, double* value) {
    option(name, [=](const std::string& text, std::string* why) {
        if (!readNumber(text, low, high, value)) {
            *why = numberNeeds(low, high);
            return false;
        }
        return true;
    });
}

// Names must match in full, with no shortened forms; if one is declared twice, the first rule
// wins.
const OptionParser::OptionRule* OptionParser::find(const std::string& name) const {
    for (const OptionRule& rule : rules_) {
        if (rule.name == name) {
            return &rule;
        }
    }
    return nullptr;
}

// False means that the fault has already been printed, so parse() adds no message of its own.
bool OptionParser::take(const OptionRule& rule, int argc, char** argv, int* i,
                        const std::string* inlineValue) {
    std::string value;
    if (rule.kind == OptionRule::Kind::Flag) {
        if (inlineValue != nullptr) {
            badUsage(rule.name + " takes no value");
            return false;
        }
        rule.act();
        return true;
    }
    // A joined value is taken as it stands, even when empty or starting with a dash. Otherwise a
    // plain option takes whatever word comes next, while one with an optional value leaves a
    // following option alone and uses `absent`; to give it "-5", the value must be joined.
    if (inlineValue != nullptr) {
        value = *inlineValue;
    } else if (*i + 1 < argc &&
               !(rule.kind == OptionRule::Kind::OptionalValue && isOption(argv[*i + 1]))) {
        // Moves parse()'s own index, so the value is not read again as an operand.
        value = argv[++*i];
    } else if (rule.kind == OptionRule::Kind::OptionalValue) {
        value = rule.absent;
    } else {
        badUsage(rule.name + " needs a value");
        return false;
    }
    std::string why;
    if (!rule.read(value, &why)) {
        badUsage(rule.name + " " + value + ": " + why);
        return false;
    }
    return true;
}

bool OptionParser::parse(int argc, char** argv, std::vector<std::string>* operands, int* exitCode) {
    *exitCode = 0;
    // A pass of its own, so that help and version win over a fault anywhere before "--": "--bogus
    // --help" prints the help and leaves exit code 0, although the result is false.
    for (int i = 0; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        const std::string word = argv[i];
        if (word == "--help" || word == "-h") {
            printHelp_(stdout);
            return false;
        }
        if (word == "--version") {
            printVersion();
            return false;
        }
    }
    *exitCode = 2;
    // The exit code now stands at 2, which covers every early return below; only reaching the end
    // sets it back to 0.
    bool onlyOperands = false;
    for (int i = 0; i < argc; ++i) {
        const std::string word = argv[i];
        // Tested before the "--" case, so a second "--" is an operand like any other.
        if (onlyOperands || !isOption(argv[i])) {
            operands->push_back(word);
            continue;
        }
        if (word == "--") {
            onlyOperands = true;
            continue;
        }
        const size_t equals = word.find('=');
        const std::string name = word.substr(0, equals);
        // Words with a single dash are not looked up, so "-x" is refused as unknown.
        const OptionRule* rule = word.compare(0, 2, "--") == 0 ? find(name) : nullptr;
        if (rule == nullptr) {
            badUsage("unknown option '" + name + "'");
            return false;
        }
        const std::string inlineValue = equals == std::string::npos ? "" : word.substr(equals + 1);
        // Null and empty differ here: "--set=" passes an empty value, while "--set" passes null
        // and lets take() use the next word.
        if (!take(*rule, argc, argv, &i, equals == std::string::npos ? nullptr : &inlineValue)) {
            return false;
        }
    }
    *exitCode = 0;
    return true;
}

// Hands the message back instead of printing it, for callers that word or report the fault
// themselves.
bool parseInteger(const std::string& option, const std::string& text, int64_t low, int64_t high,
                  int64_t* value, std::string* error) {
    if (!parseWholeNumber(text, low, high, value)) {
        *error = option + " " + text + ": " + wholeNumberNeeds(low, high);
        return false;
    }
    return true;
}

bool parseNumber(const std::string& option, const std::string& text, double low, double high,
                 double* value, std::string* error) {
    if (!readNumber(text, low, high, value)) {
        *error = option + " " + text + ": " + numberNeeds(low, high);
        return false;
    }
    return true;
}

// True means that the word is this option, not that a value was found: when the value is missing
// it also returns true, with `error` set, so the caller must look at both. For the name "--seed",
// "--seed=5" gives "5", and "--seeds" is no match because an s follows the name.
bool takeOption(int argc, char** argv, int* i, const char* name, std::string* value,
                std::string* error) {
    const char* argument = argv[*i];
    const size_t length = std::strlen(name);
    if (std::strncmp(argument, name, length) != 0) {
        return false;
    }
    if (argument[length] == '=') {
        *value = argument + length + 1;
        return true;
    }
    if (argument[length] != '\0') {
        return false;
    }
    if (*i + 1 >= argc) {
        *error = std::string(name) + " needs a value";
        return true;
    }
    *i += 1;
    *value = argv[*i];
    return true;
}

}  // namespace modhost
