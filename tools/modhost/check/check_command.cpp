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
#include <utility>
#include <vector>

#include "host/library_exports.h"
#include "module_abi/entry_points.h"
#include "tools/modhost/check/battery.h"
#include "tools/modhost/check/child_allocator.h"
#include "tools/modhost/check/folder_check.h"
#include "tools/modhost/check/isolation.h"
#include "tools/modhost/check/memcheck.h"
#include "tools/modhost/check/report.h"
#include "tools/modhost/cli/command_line.h"
#include "tools/modhost/cli/commands.h"
#include "tools/modhost/outputs/output_file.h"
#include "tools/modhost/process/guarded_run.h"
#include "tools/modhost/text/number_text.h"

namespace modhost {

namespace {

using check::BatteryTest;

struct CheckOptions {
    std::vector<std::string> libraries;
    // --folder: the module libraries found there, for their magics alone.
    std::string folder;
    bool seedGiven = false;
    uint32_t seed = 0;
    bool list = false;
    // Where the machine reports go: nowhere (empty), a file, or "-" for stdout, which then
    // carries that report instead of the lines.
    std::string json;
    std::string junit;
    bool memcheck = false;
    bool underMemcheck = false;
    bool timeoutGiven = false;
    // The arguments as given, for running again under memcheck.
    std::vector<std::string> arguments;
    check::IsolationOptions isolation;
    std::vector<const BatteryTest*> tests;
};

const char kToStdout[] = "-";

// Each test's name and what it checks, a line each; the checks this build cannot make are named
// on the line of the test that would read freed memory.
void printTests(FILE* out, const char* indent) {
    const bool allocatorChecks = check::allocator::available();
    for (const BatteryTest& test : check::batteryTests()) {
        const bool patterns = std::strcmp(test.name, "memory-patterns") == 0;
        std::fprintf(out, "%s%-17s %s%s%s\n", indent, test.name, test.summary,
                     patterns && !allocatorChecks ? "; " : "",
                     patterns && !allocatorChecks ? check::kAllocatorChecksNotMade : "");
    }
}

void printHelp(FILE* out) {
    std::fprintf(out,
                 "usage: modhost check LIB [LIB...] [--seed N] [--json [FILE]] [--in-process]\n"
                 "                         [--junit FILE] [--timeout SECONDS] [--only NAME,...]\n"
                 "                         [--memcheck]\n"
                 "       modhost check --folder DIR [--timeout SECONDS] [--json [FILE]]\n"
                 "                         [--junit FILE]\n"
                 "       modhost check --list\n"
                 "Runs the conformance battery on each module library LIB. Each test runs in a\n"
                 "child process of its own, so a crash or a hang is that test's failure, and a\n"
                 "crash prints its call stack. Given several libraries, it also checks that no\n"
                 "two put the same magic in their records. With --folder it finds the module\n"
                 "libraries of DIR as a host does (each file that is one by its own bytes; every\n"
                 "other file is named as skipped), runs only the makeModule of each, in a child\n"
                 "of its own, and checks that no two put the same magic in their records.\n"
                 "On Linux the battery runs on an allocator of its own, which finds an event or\n"
                 "process call that allocates, frees or locks (with its call stack), and holds\n"
                 "freed memory back from reuse, filled with a pattern, so that a module using\n"
                 "memory it freed shows it. The Windows build has not this allocator and\n"
                 "says so in its report.\n"
                 "  --seed N           seed of the randomised parts (printed; replays a run)\n"
                 "  --json [FILE]      write the report as JSON to FILE; without FILE, or with -,\n"
                 "                     the JSON goes to stdout instead of the lines\n"
                 "  --junit FILE       write the report as JUnit XML to FILE (- for stdout), one\n"
                 "                     testsuite per library and one testcase per test\n"
                 "  --in-process       run the tests in this process, for a debugger\n"
                 "  --timeout SECONDS  time limit of each test (default 10)\n"
                 "  --only NAME,...    run only these tests\n"
                 "  --memcheck         run it all under valgrind's memcheck, whose first error\n"
                 "                     fails the test at its step (some tens of times slower)\n"
                 "  --list             name the tests and what each checks, and exit\n"
                 "A report file is written under a temporary name and renamed once complete.\n"
                 "Exit code: 0 all passed, 1 a test failed, 2 bad input.\n"
                 "Tests:\n");
    printTests(out, "  ");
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

bool selectTests(const std::string& names, std::vector<const BatteryTest*>* tests,
                 std::string* why) {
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
            *why = "no test is named '" + name + "'";
            return false;
        }
        wanted.insert(name);
        if (comma == std::string::npos) {
            break;
        }
        start = comma + 1;
    }
    tests->clear();
    for (const BatteryTest& test : check::batteryTests()) {
        if (wanted.count(test.name) != 0) {
            tests->push_back(&test);
        }
    }
    return true;
}

// True when the file exists and starts as a shared library or program does (ELF or PE).
bool looksLikeProgram(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return false;
    }
    unsigned char start[4] = {};
    const size_t got = std::fread(start, 1, sizeof start, file);
    std::fclose(file);
    const bool elf = got == 4 && std::memcmp(start,
                                             "\x7F"
                                             "ELF",
                                             4) == 0;
    const bool pe = got >= 2 && start[0] == 'M' && start[1] == 'Z';
    return elf || pe;
}

// A report's file: "-" or a name, but never a library or program, which a slip in the order of
// the words (--json LIB) would otherwise overwrite.
OptionParser::Reader reportPath(std::string* path) {
    return [path](const std::string& value, std::string* why) {
        if (value.empty()) {
            *why = "needs a file name, or - for stdout";
            return false;
        }
        if (value != kToStdout && looksLikeProgram(value)) {
            *why = "is a library or program, not a report to overwrite";
            return false;
        }
        *path = value;
        return true;
    };
}

// check's options, each stored in `options` as it is read.
void declareOptions(OptionParser& parser, CheckOptions* options) {
    parser.flag("--in-process", &options->isolation.inProcess);
    parser.flag("--list", &options->list);
    parser.flag("--memcheck", &options->memcheck);
    parser.flag(check::kUnderMemcheckOption, &options->underMemcheck);
    parser.option("--seed", [options](const std::string& value, std::string* why) {
        options->seedGiven = parseSeed(value, &options->seed);
        *why = "needs a whole number from 0 to 4294967295";
        return options->seedGiven;
    });
    parser.option("--timeout", [options](const std::string& value, std::string* why) {
        *why = "needs a number of seconds above 0, at most 3600";
        options->timeoutGiven = true;
        return parseTimeout(value, &options->isolation.timeoutSeconds);
    });
    parser.option("--only", [options](const std::string& value, std::string* why) {
        return selectTests(value, &options->tests, why);
    });
    parser.optionalValue("--json", kToStdout, reportPath(&options->json));
    parser.option("--junit", reportPath(&options->junit));
    parser.option("--folder", [options](const std::string& value, std::string* why) {
        *why = "needs a folder";
        options->folder = value;
        return !value.empty();
    });
}

// The message of what the options leave wrong, or empty.
std::string contradiction(const CheckOptions& options) {
    if (!options.folder.empty() && !options.libraries.empty()) {
        return "give libraries or --folder DIR, not both";
    }
    if (options.libraries.empty() && options.folder.empty()) {
        return "no library given";
    }
    if (options.json == kToStdout && options.junit == kToStdout) {
        return "--json and --junit cannot both write to stdout";
    }
    return "";
}

// True to go on; false with the exit code set.
bool parseOptions(int argc, char** argv, CheckOptions* options, int* exitCode) {
    options->arguments.assign(argv, argv + argc);
    OptionParser parser(&printHelp);
    declareOptions(parser, options);
    if (!parser.parse(argc, argv, &options->libraries, exitCode)) {
        return false;
    }
    if (options->list) {
        printTests(stdout, "");
        return false;
    }
    const std::string wrong = contradiction(*options);
    if (!wrong.empty()) {
        *exitCode = badUsage(wrong);
        return false;
    }
    if (options->tests.empty()) {
        for (const BatteryTest& test : check::batteryTests()) {
            options->tests.push_back(&test);
        }
    }
    if (!options->seedGiven) {
        options->seed = check::runSeed(std::random_device()());
    }
    if (options->underMemcheck) {
        options->isolation.memcheckErrorExit = check::kMemcheckErrorExit;
        // Under memcheck a test runs some tens of times slower.
        if (!options->timeoutGiven) {
            options->isolation.timeoutSeconds *= 30;
        }
    }
    return true;
}

// True when the file is a 32-bit i386 module library that loads; otherwise one line and false.
bool acceptLibrary(const std::string& path, const CheckOptions& options) {
    const std::string refusal = host::notModuleLibrary(path);
    if (!refusal.empty()) {
        badInput(path + ": " + refusal);
        return false;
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
        char text[64];
        std::snprintf(text, sizeof text, "--timeout %g s is too short: loading ", limit);
        badInput(text + path + " alone takes " + secondsText(seconds) + " s");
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
    badInput(path + ": " + loaded.message);
    return false;
}

// One test on `path` in a child process; its line when `lines` is set.
check::TestReport runOne(const std::string& path, const CheckOptions& options, bool lines,
                         const char* name, const std::function<void(check::CheckContext&)>& run) {
    check::TestReport result;
    result.name = name;
    result.outcome = check::runIsolated(
        [&](check::TestChannel& channel) {
            check::CheckContext context(path, options.seed, &channel);
            run(context);
        },
        options.isolation);
    if (lines) {
        check::writeTextLine(stdout, result);
    }
    return result;
}

// Every test needs an instance: a makeModule that never returns is one failure, after one time
// limit, and the other tests are not run.
bool makeModuleReturns(const std::string& path, const CheckOptions& options, bool lines,
                       check::LibraryReport* report) {
    const check::TestOutcome made = check::runIsolated(
        [&](check::TestChannel& channel) {
            check::CheckContext context(path, options.seed, &channel);
            check::checkMakeModuleReturns(context);
        },
        options.isolation);
    if (!made.timedOut) {
        return true;
    }
    check::TestReport result;
    result.name = "make-module";
    result.outcome = made;
    if (lines) {
        check::writeTextLine(stdout, result);
        std::printf("the battery's %zu tests are not run: each needs an instance\n",
                    options.tests.size());
    }
    report->seconds += made.seconds;
    report->tests.push_back(std::move(result));
    return false;
}

// The battery on one library; the lines as each test ends when `lines` is set.
check::LibraryReport runBattery(const std::string& path, const CheckOptions& options, bool lines) {
    check::LibraryReport report;
    report.library = path;
    if (lines) {
        check::writeTextHeader(stdout, path, options.seed, check::allocator::available());
    }
    if (makeModuleReturns(path, options, lines, &report)) {
        for (const BatteryTest* test : options.tests) {
            report.tests.push_back(runOne(path, options, lines, test->name, test->run));
            report.seconds += report.tests.back().outcome.seconds;
        }
    }
    if (lines) {
        check::writeTextSummary(stdout, report);
    }
    return report;
}

// What holds between the libraries given together, as one more suite of the report.
check::LibraryReport compareLibraries(const CheckOptions& options, bool lines) {
    check::LibraryReport report;
    report.library = "the " + std::to_string(options.libraries.size()) + " libraries together";
    if (lines) {
        std::printf("modhost check: %s\n", report.library.c_str());
    }
    report.tests.push_back(runOne(options.libraries.front(), options, lines, "magics",
                                  [&](check::CheckContext& context) {
                                      check::checkDistinctMagics(context, options.libraries);
                                  }));
    report.seconds = report.tests.back().outcome.seconds;
    if (lines) {
        check::writeTextSummary(stdout, report);
    }
    return report;
}

// --folder: the magics of the module libraries found there, as the report's one suite; false with
// the exit code set when the folder holds none.
bool checkFolder(const CheckOptions& options, bool lines, check::BatteryReport* report,
                 int* exitCode) {
    std::vector<std::string> libraries;
    std::vector<std::string> skipped;
    std::string error;
    if (!check::findModuleLibraries(options.folder, &libraries, &skipped, &error)) {
        *exitCode = badInput(error);
        return false;
    }
    if (libraries.empty()) {
        *exitCode = badInput(options.folder + ": no module library in the folder");
        return false;
    }
    if (lines) {
        std::printf("modhost check: the %zu module libraries of %s\n", libraries.size(),
                    options.folder.c_str());
        for (const std::string& file : skipped) {
            std::printf("skipped %s\n", file.c_str());
        }
    }
    report->libraries.push_back(check::checkFolderMagics(
        options.folder, libraries, options.seed, options.isolation, lines ? stdout : nullptr));
    report->libraries.back().skipped = skipped;
    if (lines) {
        check::writeTextSummary(stdout, report->libraries.back());
    }
    return true;
}

// The run again under memcheck, with the seed this one drew.
int rerunUnderMemcheck(const CheckOptions& options) {
    std::vector<std::string> again;
    for (const std::string& argument : options.arguments) {
        if (argument != "--memcheck") {
            again.push_back(argument);
        }
    }
    if (!options.seedGiven) {
        again.push_back("--seed=" + std::to_string(options.seed));
    }
    return check::runUnderMemcheck(again);
}

// A machine report: to stdout, or to its file, which was opened before the tests ran.
bool deliver(const std::string& where, OutputFile& file, const std::string& text) {
    if (where.empty()) {
        return true;
    }
    if (where == kToStdout) {
        std::fputs(text.c_str(), stdout);
        return true;
    }
    std::string error;
    file.write(text);
    if (!file.commit(&error)) {
        badInput(error);
        return false;
    }
    return true;
}

}  // namespace

int runCheck(int argc, char** argv) {
    CheckOptions options;
    int exitCode = 0;
    if (!parseOptions(argc, argv, &options, &exitCode)) {
        return exitCode;
    }
    if (options.memcheck && !options.underMemcheck) {
        return rerunUnderMemcheck(options);
    }
    // A report that cannot be written is known before the battery runs.
    OutputFile jsonFile;
    OutputFile junitFile;
    std::string error;
    for (auto [where, file] : {std::pair{&options.json, &jsonFile}, {&options.junit, &junitFile}}) {
        if (!where->empty() && *where != kToStdout && !file->open(*where, &error)) {
            return badInput(error);
        }
    }
    for (const std::string& path : options.libraries) {
        if (!acceptLibrary(path, options)) {
            return 2;
        }
    }

    const bool lines = options.json != kToStdout && options.junit != kToStdout;
    check::BatteryReport report;
    report.seed = options.seed;
    report.allocatorChecks = check::allocator::available();
    if (!options.folder.empty() && !checkFolder(options, lines, &report, &exitCode)) {
        return exitCode;
    }
    for (const std::string& path : options.libraries) {
        report.libraries.push_back(runBattery(path, options, lines));
    }
    if (options.libraries.size() > 1) {
        report.libraries.push_back(compareLibraries(options, lines));
        if (lines) {
            check::writeTextTotal(stdout, report);
        }
    }
    if (!deliver(options.json, jsonFile, check::jsonReport(report)) ||
        !deliver(options.junit, junitFile, check::junitReport(report))) {
        return 2;
    }
    return report.failed() == 0 ? 0 : 1;
}

}  // namespace modhost
