// modhost check: a conformance battery for any library of this interface.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "module_abi/entry_points.h"
#include "tools/modhost/check/battery.h"
#include "tools/modhost/check/elf_exports.h"
#include "tools/modhost/check/isolation.h"
#include "tools/modhost/check/memcheck.h"
#include "tools/modhost/check/report.h"
#include "tools/modhost/commands.h"
#include "tools/modhost/number_text.h"

namespace modhost {

namespace {

using check::BatteryTest;

// Filled by parseOptions; the functions after it take it by const reference, so all libraries and
// tests of a run see the same settings.
struct CheckOptions {
    std::vector<std::string> libraries;
    // Tells an asked-for seed of 0 from no seed at all. Without one, parseOptions draws a seed and
    // runCheck adds it to the arguments for memcheck.
    bool seedGiven = false;
    uint32_t seed = 0;
    bool json = false;
    bool memcheck = false;
    // Set by kUnderMemcheckOption. It stops runCheck from handing the run to memcheck once more,
    // and it lengthens the default time limit.
    bool underMemcheck = false;
    bool timeoutGiven = false;
    // The arguments as given, for running again under memcheck.
    std::vector<std::string> arguments;
    check::IsolationOptions isolation;
    // Points at the elements of check::batteryTests(), so those must stay in place while the
    // options are in use. Empty during parsing means that no --only has been read.
    std::vector<const BatteryTest*> tests;
};

void printHelp(FILE* out) {
    std::fprintf(
        out,
        "usage: modhost check LIB [LIB...] [--seed N] [--json] [--in-process] [--timeout SECONDS]"
        " [--only NAME,...] [--memcheck]\n"
        "Runs the conformance battery on each module library LIB. Each test runs in a\n"
        "child process of its own, so a crash or a hang is that test's failure. Given\n"
        "several libraries, it also checks that no two share a record magic.\n"
        "  --seed N           seed of the randomised parts (printed; replays a run)\n"
        "  --json             a machine-readable report instead of the lines\n"
        "  --in-process       run the tests in this process, for a debugger\n"
        "  --timeout SECONDS  time limit of each test (default 10)\n"
        "  --only NAME,...    run only these tests\n"
        "  --memcheck         run every test under valgrind's memcheck as well (slow)\n"
        "Exit code: 0 all passed, 1 a test failed, 2 bad input.\n"
        "Tests:\n");
    // The list is read from the battery itself, so a new test shows up here without a change.
    // Names are padded to 17 columns.
    for (const BatteryTest& test : check::batteryTests()) {
        std::fprintf(out, "  %-17s %s\n", test.name, test.summary);
    }
}

// One line on stderr; the exit code of bad input.
int badOption(const std::string& message) {
    std::fprintf(stderr, "modhost check: %s (see modhost check --help)\n", message.c_str());
    return 2;
}

// The digit test refuses signs, spaces and anything else but 0 to 9 before the number is read. The
// upper limit of 0xFFFFFFFF keeps the cast to 32 bits from losing anything. On failure the seed is
// left as it was.
bool parseSeed(const std::string& text, uint32_t* seed) {
    int64_t value = 0;
    if (text.find_first_not_of("0123456789") != std::string::npos ||
        !parseWholeNumber(text, 0, 0xFFFFFFFF, &value)) {
        return false;
    }
    *seed = static_cast<uint32_t>(value);
    return true;
}

// The whole text must be a number: "2.5" passes, while "5s" leaves the end pointer on the s. errno
// is cleared first because strtod sets it on a range error but does not reset it.
bool parseTimeout(const std::string& text, double* seconds) {
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(text.c_str(), &end);
    // Written as !(value > 0.0) so that "nan" is refused too, since every comparison with it is
    // false. "inf" falls to the upper limit.
    if (text.empty() || errno != 0 || *end != '\0' || !(value > 0.0) || value > 3600.0) {
        return false;
    }
    *seconds = value;
    return true;
}

// Checks every name before adding any, so a list with an unknown name leaves `tests` unchanged. A
// name repeated within the list is run once, because the names are gathered in a set.
bool selectTests(const std::string& names, std::vector<const BatteryTest*>* tests) {
    std::set<std::string> wanted;
    size_t start = 0;
    // With <= the piece after a trailing comma is looked at as well: "a," has size 2, start
    // becomes 2, and the empty piece is looked up like any other name.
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
    // Walks the battery rather than the names, so the tests run in battery order whatever order
    // they were typed in.
    for (const BatteryTest& test : check::batteryTests()) {
        if (wanted.count(test.name) != 0) {
            tests->push_back(&test);
        }
    }
    return true;
}

// 0 to go on, or the exit code.
int parseOptions(int argc, char** argv, CheckOptions* options) {
    // Kept whole, libraries included, because runCheck builds the command line for memcheck from
    // it.
    options->arguments.assign(argv, argv + argc);
    for (int i = 0; i < argc; ++i) {
        std::string argument = argv[i];
        std::string value;
        bool hasValue = false;
        const size_t equals = argument.find('=');
        // Only words that begin with two dashes are split: "--seed=5" becomes "--seed" and "5",
        // while a library path with an equals sign in it stays in one piece.
        if (argument.compare(0, 2, "--") == 0 && equals != std::string::npos) {
            value = argument.substr(equals + 1);
            argument = argument.substr(0, equals);
            hasValue = true;
        }
        // A value joined by an equals sign wins; otherwise the next word is used up, even one that
        // starts with a dash. Moving `i` here keeps the loop from reading that word again as an
        // option or a library.
        auto takeValue = [&]() {
            if (!hasValue && i + 1 < argc) {
                value = argv[++i];
                hasValue = true;
            }
            return hasValue;
        };
        // Options that stand alone must be listed here as well as handled below, or "--json=1"
        // would pass as "--json". -h is not listed, since a word with a single dash is not split.
        const bool flag = argument == "--help" || argument == "--json" ||
                          argument == "--in-process" || argument == "--memcheck" ||
                          argument == check::kUnderMemcheckOption;
        if (flag && hasValue) {
            return badOption(argument + " takes no value");
        }
        if (argument == "--help" || argument == "-h") {
            printHelp(stdout);
            // Negative, to be told from 0 for going on and 2 for bad input; runCheck turns it into
            // exit code 0.
            return -1;
        } else if (argument == "--json") {
            options->json = true;
        } else if (argument == "--in-process") {
            options->isolation.inProcess = true;
        } else if (argument == "--memcheck") {
            options->memcheck = true;
        } else if (argument == check::kUnderMemcheckOption) {
            options->underMemcheck = true;
            options->isolation.memcheckErrorExit = check::kMemcheckErrorExit;
        } else if (argument == "--seed") {
            if (!takeValue() || !parseSeed(value, &options->seed)) {
                return badOption("--seed takes a whole number from 0 to 4294967295");
            }
            options->seedGiven = true;
        } else if (argument == "--timeout") {
            if (!takeValue() || !parseTimeout(value, &options->isolation.timeoutSeconds)) {
                return badOption("--timeout takes a number of seconds above 0, at most 3600");
            }
            options->timeoutGiven = true;
        } else if (argument == "--only") {
            if (!takeValue()) {
                return badOption("--only takes test names");
            }
            if (!selectTests(value, &options->tests)) {
                // selectTests has already printed what is wrong, so only the exit code is passed
                // on.
                return 2;
            }
        } else if (argument.size() > 1 && argument[0] == '-') {
            // A lone "-" has size 1, so it is not refused here but taken as a library name.
            return badOption("unknown option '" + argument + "'");
        } else {
            options->libraries.push_back(argv[i]);
        }
    }
    if (options->libraries.empty()) {
        return badOption("no library given");
    }
    // No --only was given: one that succeeds has added at least one test.
    if (options->tests.empty()) {
        for (const BatteryTest& test : check::batteryTests()) {
            options->tests.push_back(&test);
        }
    }
    if (!options->seedGiven) {
        // Drawn once for the whole run, so that the one number printed replays every test of every
        // library.
        options->seed = std::random_device()();
    }
    // Under memcheck a test runs some tens of times slower.
    if (options->underMemcheck && !options->timeoutGiven) {
        // Done after the loop, so it does not matter where --timeout stands among the arguments.
        // The default of 10 seconds becomes 300; a limit the user gave is kept as it is.
        options->isolation.timeoutSeconds *= 30;
    }
    return 0;
}

// True when the file is a 32-bit i386 module library that loads; otherwise one line and false.
bool acceptLibrary(const CheckOptions& options, const std::string& path) {
    // The exports are checked before the load below, so a file that lacks an entry point is
    // refused without getting that far.
    std::vector<check::ExportedSymbol> symbols;
    std::string error;
    if (!check::readElfExports(path, &symbols, &error)) {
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
    const check::TestOutcome loaded = check::runIsolated(
        [&](check::TestChannel& channel) {
            check::CheckContext context(path, options.seed, &channel);
            context.step("loading the library");
            context.library();
        },
        options.isolation);
    // A library that fails to load makes runCheck return 2, bad input, and not 1 for a failed
    // test.
    if (!loaded.passed) {
        std::fprintf(stderr, "modhost check: %s: %s\n", path.c_str(), loaded.message.c_str());
        return false;
    }
    return true;
}

// Each call makes a new CheckContext from the same seed, so a test picked with --only starts from
// the same seed as in a full run. The text line is printed as soon as the test ends; with --json
// nothing is printed until runCheck writes the reports.
check::TestReport runOne(const CheckOptions& options, const std::string& library, const char* name,
                         const std::function<void(check::CheckContext&)>& run) {
    check::TestReport result;
    result.name = name;
    result.outcome = check::runIsolated(
        [&](check::TestChannel& channel) {
            check::CheckContext context(library, options.seed, &channel);
            run(context);
        },
        options.isolation);
    if (!options.json) {
        check::writeTextLine(stdout, result);
    }
    return result;
}

// Every test needs an instance: a makeModule that never returns is one failure, after one time
// limit, and the other tests are not run.
bool makeModuleReturns(const CheckOptions& options, const std::string& library,
                       check::BatteryReport* report) {
    const check::TestOutcome made = check::runIsolated(
        [&](check::TestChannel& channel) {
            check::CheckContext context(library, options.seed, &channel);
            check::checkMakeModuleReturns(context);
        },
        options.isolation);
    // Only running out of time stops the battery. If makeModule crashes or fails in another way,
    // the tests still run and report it themselves.
    if (!made.timedOut) {
        return true;
    }
    // The time-out becomes a result of its own, and the only one in this report, since runBattery
    // skips its loop on false.
    check::TestReport result;
    result.name = "make-module";
    result.outcome = made;
    if (!options.json) {
        check::writeTextLine(stdout, result);
        std::printf("the battery's %zu tests are not run: each needs an instance\n",
                    options.tests.size());
    }
    report->seconds += made.seconds;
    report->tests.push_back(std::move(result));
    return false;
}

check::BatteryReport runBattery(const CheckOptions& options, const std::string& library) {
    check::BatteryReport report;
    report.library = library;
    report.seed = options.seed;
    if (!options.json) {
        check::writeTextHeader(stdout, library, options.seed);
    }
    if (makeModuleReturns(options, library, &report)) {
        // The seconds add up the tests run here. The time of the makeModule trial is counted only
        // when it timed out.
        for (const BatteryTest* test : options.tests) {
            report.tests.push_back(runOne(options, library, test->name, test->run));
            report.seconds += report.tests.back().outcome.seconds;
        }
    }
    if (!options.json) {
        check::writeTextSummary(stdout, report);
    }
    return report;
}

// What holds between the libraries given together.
check::BatteryReport compareLibraries(const CheckOptions& options) {
    check::BatteryReport report;
    for (const std::string& library : options.libraries) {
        // Puts a separator before each name but the first: "a.so" and "b.so" give "a.so, b.so".
        report.library += (report.library.empty() ? "" : ", ") + library;
    }
    report.seed = options.seed;
    if (!options.json) {
        std::printf("modhost check: the %zu libraries together\n", options.libraries.size());
    }
    // runOne needs one library for its context, so it gets the first; the check itself receives
    // the whole list.
    report.tests.push_back(
        runOne(options, options.libraries.front(), "magics", [&](check::CheckContext& context) {
            check::checkDistinctMagics(context, options.libraries);
        }));
    report.seconds = report.tests.back().outcome.seconds;
    if (!options.json) {
        check::writeTextSummary(stdout, report);
    }
    return report;
}

}  // namespace

// The steps go from cheap to costly: options, the hand-over to memcheck, a trial load of each
// library, the batteries, then the comparison. A fault in the input ends the run before any test
// has started.
int runCheck(int argc, char** argv) {
    CheckOptions options;
    const int parsed = parseOptions(argc, argv, &options);
    if (parsed != 0) {
        return parsed < 0 ? 0 : parsed;
    }
    if (options.memcheck && !options.underMemcheck) {
        std::vector<std::string> again;
        for (const std::string& argument : options.arguments) {
            if (argument != "--memcheck") {
                again.push_back(argument);
            }
        }
        // The seed too, so that the run under memcheck is the one printed.
        if (!options.seedGiven) {
            // Joined into one word, which parseOptions splits again. A seed the user gave is
            // already among the arguments.
            again.push_back("--seed=" + std::to_string(options.seed));
        }
        return check::runUnderMemcheck(again);
    }
    // All libraries are tried before the first battery, so a bad last one does not come to light
    // after minutes of tests.
    for (const std::string& library : options.libraries) {
        if (!acceptLibrary(options, library)) {
            return 2;
        }
    }
    std::vector<check::BatteryReport> reports;
    for (const std::string& library : options.libraries) {
        reports.push_back(runBattery(options, library));
    }
    if (options.libraries.size() > 1) {
        reports.push_back(compareLibraries(options));
    }
    int32_t failed = 0;
    for (const check::BatteryReport& report : reports) {
        failed += report.failed();
    }
    // A single library gives a bare report, not an array of one, so a reader of the JSON meets two
    // shapes.
    if (options.json && reports.size() == 1) {
        check::writeJson(stdout, reports.front());
    } else if (options.json) {
        // One report per library, then the comparison, in one array.
        std::printf("[\n");
        for (size_t i = 0; i < reports.size(); ++i) {
            // The comma goes before each report but the first, which leaves none after the last.
            std::printf(i == 0 ? "" : ",\n");
            check::writeJson(stdout, reports[i]);
        }
        std::printf("]\n");
    }
    return failed == 0 ? 0 : 1;
}

}  // namespace modhost
