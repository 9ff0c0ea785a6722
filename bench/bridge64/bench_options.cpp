/*
 * Turns the command line into a BenchOptions, taking the arguments as pairs of option and value.
 * Numbers pass through one range check and the control list through its own parser, and the first
 * pair that fails ends the parse with its reason in `error`. What the pairs leave unset keeps the
 * caller's value. The checks on options that need each other come last, since the pairs may arrive
 * in any order.
 */
#include "bench/bridge64/bench_options.h"

#include <cstdlib>
#include <sstream>

#include "bridge/shared/bridge_memory.h"

namespace bridgebench {

namespace {

// Accepts decimal text only if strtoll used it up: "12x" stops at the x and fails. A number too
// large for long long is clamped to its limit, which then falls outside the ranges used here.
bool readNumber(const std::string& text, long long low, long long high, long long* value) {
    char* end = nullptr;
    *value = std::strtoll(text.c_str(), &end, 10);
    return !text.empty() && *end == '\0' && *value >= low && *value <= high;
}

bool readControls(const std::string& text, std::vector<float>* controls) {
    controls->clear();
    std::stringstream list(text);
    for (std::string item; std::getline(list, item, ',');) {
        char* end = nullptr;
        controls->push_back(std::strtof(item.c_str(), &end));
        // An empty item fails, so "1,,0" is refused at its second item. `controls` then holds what
        // was read so far.
        if (item.empty() || *end != '\0') {
            return false;
        }
    }
    return true;
}

}  // namespace

bool parseOptions(int argc, char** argv, BenchOptions* options, std::string* error) {
    for (int i = 1; i < argc; i += 2) {
        const std::string option = argv[i];
        if (i + 1 >= argc) {
            *error = option + " needs a value";
            return false;
        }
        const std::string value = argv[i + 1];
        long long number = 0;
        // A known option with a bad number makes its own condition false and falls through the
        // rest of the chain. `good` is then false, so the "unknown option" branch is skipped and
        // the value is reported instead: "--count 0" gives "cannot read --count 0".
        bool good = true;
        if (option == "--echo") {
            options->echo = value;
        } else if (option == "--library") {
            options->library = value;
        } else if (option == "--bundle") {
            options->bundle = value;
        } else if (option == "--uri") {
            options->uri = value;
        } else if (option == "--count" && (good = readNumber(value, 1, 100000000, &number))) {
            options->count = static_cast<size_t>(number);
        } else if (option == "--paced" && (good = readNumber(value, 1, 100000000, &number))) {
            options->paced = static_cast<size_t>(number);
        } else if (option == "--gap-us" && (good = readNumber(value, 0, 1000000, &number))) {
            // Microseconds to nanoseconds: 1333 becomes 1333000.
            options->gap = number * 1000;
        } else if (option == "--spins" && (good = readNumber(value, 0, 100000000, &number))) {
            options->spins = static_cast<int>(number);
        } else if (option == "--echo-spins" && (good = readNumber(value, 0, 100000000, &number))) {
            options->echoSpins = static_cast<int>(number);
        } else if (option == "--priority" && (good = readNumber(value, 0, 99, &number))) {
            options->priority = static_cast<int>(number);
        } else if (option == "--driver-priority" && (good = readNumber(value, 0, 99, &number))) {
            options->driverPriority = static_cast<int>(number);
        } else if (option == "--per-period" &&
                   (good = readNumber(value, 0, bridge::kMaxEvents, &number))) {
            options->perPeriod = static_cast<int>(number);
        } else if (option == "--controls") {
            good = readControls(value, &options->controls);
        } else if (good) {
            *error = "unknown option " + option;
            return false;
        }
        if (!good) {
            *error = "cannot read " + option + " " + value;
            return false;
        }
    }
    if (options->echo.empty() || options->library.empty()) {
        *error = "--echo and --library are needed";
        return false;
    }
    // True when just one of the two was given; both or neither pass.
    if (options->bundle.empty() != options->uri.empty()) {
        *error = "--bundle and --uri go together";
        return false;
    }
    return true;
}

}  // namespace bridgebench
