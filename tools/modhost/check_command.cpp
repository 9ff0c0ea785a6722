// modhost check: a conformance battery for any library of this interface.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "module_abi/entry_points.h"
#include "tools/modhost/check/battery.h"
#include "tools/modhost/check/isolation.h"
#include "tools/modhost/check/library_exports.h"
#include "tools/modhost/check/report.h"
#include "tools/modhost/commands.h"
#include "tools/modhost/guarded_run.h"
#include "tools/modhost/number_text.h"

namespace modhost {

namespace {

using check::BatteryTest;

struct CheckOptions {
    std::string library;
    bool seedGiven = false;
    uint32_t seed = 0;
    bool json = false;
    check::IsolationOptions isolation;
    std::vector<const BatteryTest*> tests;
};

void printHelp(FILE* out) {
    std::fprintf(out,
                 "usage: modhost check LIB [--seed N] [--json] [--in-process] [--timeout SECONDS]"
                 " [--only NAME,...]\n"
                 "Runs the conformance battery on the module library LIB. Each test runs in a\n"
                 "child process of its own, so a crash or a hang is that test's failure.\n"
                 "  --seed N           seed of the randomised parts (printed; replays a run)\n"
                 "  --json             a machine-readable report instead of the lines\n"
                 "  --in-process       run the tests in this process, for a debugger\n"
                 "  --timeout SECONDS  time limit of each test (default 10)\n"
                 "  --only NAME,...    run only these tests\n"
                 "Exit code: 0 all passed, 1 a test failed, 2 bad input.\n"
                 "Tests:\n");
    for (const BatteryTest& test : check::batteryTests()) {
        std::fprintf(out, "  %-17s %s\n", test.name, test.summary);
    }
}

// One line on stderr; the exit code of bad input.
int badOption(const std::string& message) {
    std::fprintf(stderr, "modhost check: %s (see modhost check --help)\n", message.c_str());
    return 2;
}

bool parseSeed(const std::string& text, uint32_t* seed) {
    int64_t value = 0;
    if (text.find_first_not_of("0123456789") != std::string::npos ||
        !parseWholeNumber(text, 0, 0xFFFFFFFF, &value)) {
        return false;
    }
    *seed = static_cast<uint32_t>(value);
    return true;
}

bool parseTimeout(const std::string& text, double* seconds) {
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(text.c_str(), &end);
    if (text.empty() || errno != 0 || *end != '\0' || !(value > 0.0) || value > 3600.0) {
        return false;
    }
    *seconds = value;
    return true;
}

bool selectTests(const std::string& names, std::vector<const BatteryTest*>* tests) {
    std::set<std::string> wanted;
    size_t start = 0;
    while (start <= names.size()) {
        const size_t comma = names.find(',', start);
        const std::string name =
            names.substr(start, comma == std::string::npos ? comma : comma - start);
        bool known = false;
        for (const BatteryTest& test : check::batteryTests()) {
            known = known || name == test.name;
        }
        if (!known) {
            badOption("no test is named '" + name + "'");
            return false;
        }
        wanted.insert(name);
        if (comma == std::string::npos) {
            break;
        }
        start = comma + 1;
    }
    for (const BatteryTest& test : check::batteryTests()) {
        if (wanted.count(test.name) != 0) {
            tests->push_back(&test);
        }
    }
    return true;
}

// 0 to go on, or the exit code.
int parseOptions(int argc, char** argv, CheckOptions* options) {
    for (int i = 0; i < argc; ++i) {
        std::string argument = argv[i];
        std::string value;
        bool hasValue = false;
        const size_t equals = argument.find('=');
        if (argument.compare(0, 2, "--") == 0 && equals != std::string::npos) {
            value = argument.substr(equals + 1);
            argument = argument.substr(0, equals);
            hasValue = true;
        }
        auto takeValue = [&]() {
            if (!hasValue && i + 1 < argc) {
                value = argv[++i];
                hasValue = true;
            }
            return hasValue;
        };
        const bool flag =
            argument == "--help" || argument == "--json" || argument == "--in-process";
        if (flag && hasValue) {
            return badOption(argument + " takes no value");
        }
        if (argument == "--help" || argument == "-h") {
            printHelp(stdout);
            return -1;
        } else if (argument == "--json") {
            options->json = true;
        } else if (argument == "--in-process") {
            options->isolation.inProcess = true;
        } else if (argument == "--seed") {
            if (!takeValue() || !parseSeed(value, &options->seed)) {
                return badOption("--seed takes a whole number from 0 to 4294967295");
            }
            options->seedGiven = true;
        } else if (argument == "--timeout") {
            if (!takeValue() || !parseTimeout(value, &options->isolation.timeoutSeconds)) {
                return badOption("--timeout takes a number of seconds above 0, at most 3600");
            }
        } else if (argument == "--only") {
            if (!takeValue()) {
                return badOption("--only takes test names");
            }
            if (!selectTests(value, &options->tests)) {
                return 2;
            }
        } else if (argument.size() > 1 && argument[0] == '-') {
            return badOption("unknown option '" + argument + "'");
        } else if (!options->library.empty()) {
            return badOption("takes one library, not '" + options->library + "' and '" + argument +
                             "'");
        } else {
            options->library = argv[i];
        }
    }
    if (options->library.empty()) {
        return badOption("no library given");
    }
    if (options->tests.empty()) {
        for (const BatteryTest& test : check::batteryTests()) {
            options->tests.push_back(&test);
        }
    }
    if (!options->seedGiven) {
        options->seed = check::runSeed(std::random_device()());
    }
    return 0;
}

// True when the file is a 32-bit i386 module library that loads; otherwise one line and false.
bool acceptLibrary(const CheckOptions& options) {
    const std::string& path = options.library;
    std::vector<check::ExportedSymbol> symbols;
    std::string error;
    if (!check::readLibraryExports(path, &symbols, &error)) {
        std::fprintf(stderr, "modhost check: %s: %s\n", path.c_str(), error.c_str());
        return false;
    }
    for (const char* entry : {kGetModulePropertiesName, kMakeModuleName}) {
        bool found = false;
        for (const check::ExportedSymbol& symbol : symbols) {
            found = found || symbol.name == entry;
        }
        if (!found) {
            std::fprintf(stderr, "modhost check: %s: not a module library (it exports no %s)\n",
                         path.c_str(), entry);
            return false;
        }
    }
    // Loading runs the library's own start-up code, which is the module's and may crash.
    auto load = [&](const check::IsolationOptions& isolation) {
        return check::runIsolated(
            [&](check::TestChannel& channel) {
                check::CheckContext context(path, options.seed, &channel);
                context.step("loading the library");
                context.library();
            },
            isolation);
    };
    const double limit = options.isolation.timeoutSeconds;
    auto tooShort = [&](double seconds) {
        std::fprintf(stderr,
                     "modhost check: --timeout %g s is too short: loading %s alone takes %s s\n",
                     limit, path.c_str(), secondsText(seconds).c_str());
        return false;
    };
    const check::TestOutcome loaded = load(options.isolation);
    if (loaded.passed) {
        // Every test loads the library first: one that ended only after the limit (the limit is
        // checked while waiting, not exactly at it) leaves no time for any test.
        return loaded.seconds <= limit || tooShort(loaded.seconds);
    }
    // A load that ran out of a short time limit may be the limit's fault, not the library's.
    check::IsolationOptions patient = options.isolation;
    patient.timeoutSeconds = kLoadSeconds;
    const bool timedOut = loaded.message.compare(0, 9, "timed out") == 0;
    if (timedOut && limit < kLoadSeconds) {
        const check::TestOutcome again = load(patient);
        if (again.passed) {
            return tooShort(again.seconds);
        }
    }
    std::fprintf(stderr, "modhost check: %s: %s\n", path.c_str(), loaded.message.c_str());
    return false;
}

}  // namespace

int runCheck(int argc, char** argv) {
    CheckOptions options;
    const int parsed = parseOptions(argc, argv, &options);
    if (parsed != 0) {
        return parsed < 0 ? 0 : parsed;
    }
    if (!acceptLibrary(options)) {
        return 2;
    }

    check::BatteryReport report;
    report.library = options.library;
    report.seed = options.seed;
    if (!options.json) {
        check::writeTextHeader(stdout, options.library, options.seed);
    }
    for (const BatteryTest* test : options.tests) {
        check::TestReport result;
        result.name = test->name;
        result.outcome = check::runIsolated(
            [&](check::TestChannel& channel) {
                check::CheckContext context(options.library, options.seed, &channel);
                test->run(context);
            },
            options.isolation);
        report.seconds += result.outcome.seconds;
        if (!options.json) {
            check::writeTextLine(stdout, result);
        }
        report.tests.push_back(std::move(result));
    }
    if (options.json) {
        check::writeJson(stdout, report);
    } else {
        check::writeTextSummary(stdout, report);
    }
    return report.failed() == 0 ? 0 : 1;
}

}  // namespace modhost
