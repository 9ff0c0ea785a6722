/*
 * Picks option values out of the argument words and turns them into range-checked numbers. The
 * parsing functions print nothing: they put a message in `error`, and badInput() is what prints
 * one and supplies the exit code.
 */
#include "tools/modhost/command_line.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tools/modhost/number_text.h"

namespace modhost {

bool wantsHelp(int argc, char** argv) {
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            return true;
        }
    }
    return false;
}

bool takeOption(int argc, char** argv, int* i, const char* name, std::string* value,
                std::string* error) {
    const char* argument = argv[*i];
    const size_t length = std::strlen(name);
    if (std::strncmp(argument, name, length) != 0) {
        return false;
    }
    // "--name=" yields an empty value, not a missing one.
    if (argument[length] == '=') {
        *value = argument + length + 1;
        return true;
    }
    // Only the prefix matched: with the name "--rate", the word "--rated" is another option.
    if (argument[length] != '\0') {
        return false;
    }
    if (*i + 1 >= argc) {
        *error = std::string(name) + " needs a value";
        return true;
    }
    *i += 1;
    *value = argv[*i];
    // *i now stands on the value word itself, so a caller's loop increment steps past it.
    return true;
}

bool parseInteger(const std::string& option, const std::string& text, int64_t low, int64_t high,
                  int64_t* value, std::string* error) {
    if (!parseWholeNumber(text, low, high, value)) {
        *error = option + " " + text + ": needs a whole number from " + std::to_string(low) +
                 " to " + std::to_string(high);
        return false;
    }
    return true;
}

bool parseNumber(const std::string& option, const std::string& text, double low, double high,
                 double* value, std::string* error) {
    char* end = nullptr;
    // strtod sets errno on overflow but never clears it, so a stale error would reject a good
    // number.
    errno = 0;
    const double parsed = std::strtod(text.c_str(), &end);
    // Empty text needs its own test, because strtod would give 0 with `end` on the terminator. NaN
    // passes both range comparisons, so isfinite has to catch it.
    if (text.empty() || errno != 0 || *end != '\0' || !std::isfinite(parsed) || parsed < low ||
        parsed > high) {
        char bounds[96];
        std::snprintf(bounds, sizeof bounds, ": needs a number from %g to %g", low, high);
        *error = option + " " + text + bounds;
        return false;
    }
    *value = parsed;
    return true;
}

int badInput(const std::string& message) {
    std::fprintf(stderr, "modhost: %s\n", message.c_str());
    return 2;
}

}  // namespace modhost
