/*
 * Finds the module libraries in a folder and checks that no two of them put the same magic in
 * their records. findModuleLibraries parts the files into libraries and skipped ones with a
 * reason. checkFolderMagics then runs makeModule of each library in isolation, gets its magic back
 * through the test channel, and compares the magics once all have run.
 */
#include "tools/modhost/check/folder_check.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "host/library_exports.h"
#include "tools/modhost/check/battery.h"

namespace modhost::check {

namespace {

std::string fileName(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

// In the child: makeModule and the record's first word, handed back. The instance is left as it
// is: closing it would run more of the module than makeModule.
void readMagic(CheckContext& context, TestChannel& channel) {
    context.step("makeModule(0, 1) of %s, for its record magic", context.libraryPath().c_str());
    channel.answer = recordMagic(context);
}

// "A and B both put the magic M in their records; ..." for every magic two libraries share.
std::string sharedMagics(const std::vector<std::string>& libraries,
                         const std::vector<TestReport>& made) {
    // `made` and `libraries` are matched by index, so `made` must hold just the libraries'
    // reports, in the same order.
    std::string text;
    for (size_t i = 0; i < made.size(); ++i) {
        // Stopping below i takes each pair once and never a library with itself; three libraries
        // with one magic give three entries: first and second, first and third, second and third.
        for (size_t j = 0; j < i; ++j) {
            // A run that failed has no magic to compare, and two failures could otherwise look
            // like a shared one.
            if (made[i].outcome.passed && made[j].outcome.passed &&
                made[i].outcome.answer == made[j].outcome.answer) {
                text +=
                    (text.empty() ? "" : "; ") +
                    format("%s and %s both put the magic %s in their records", libraries[j].c_str(),
                           libraries[i].c_str(), hex(made[i].outcome.answer).c_str());
            }
        }
    }
    return text;
}

}  // namespace

bool findModuleLibraries(const std::string& folder, std::vector<std::string>* libraries,
                         std::vector<std::string>* skipped, std::string* error) {
    std::error_code failure;
    std::filesystem::directory_iterator entries(folder, failure);
    if (failure) {
        *error = folder + ": cannot read the folder: " + failure.message();
        return false;
    }
    std::vector<std::string> files;
    for (const std::filesystem::directory_entry& entry : entries) {
        // With the error code given, an entry whose type cannot be read counts as not regular and
        // is left out instead of throwing.
        if (entry.is_regular_file(failure)) {
            files.push_back(entry.path().string());
        }
    }
    // A directory is listed in no particular order; sorting keeps the reports in the same order
    // from run to run.
    std::sort(files.begin(), files.end());
    for (const std::string& file : files) {
        const std::string why = host::notModuleLibrary(file);
        if (why.empty()) {
            // Both lists are added to, not cleared, so what the caller had in them stays.
            libraries->push_back(file);
        } else {
            skipped->push_back(fileName(file) + ": " + why);
        }
    }
    return true;
}

LibraryReport checkFolderMagics(const std::string& folder,
                                const std::vector<std::string>& libraries, uint32_t seed,
                                const IsolationOptions& isolation, FILE* lines) {
    LibraryReport report;
    report.library = folder;
    for (const std::string& library : libraries) {
        TestReport made;
        made.name = fileName(library);
        made.outcome = runIsolated(
            [&](TestChannel& channel) {
                CheckContext context(library, seed, &channel);
                readMagic(context, channel);
            },
            isolation);
        // Added before the move below, which hands `made` over to the report.
        report.seconds += made.outcome.seconds;
        report.tests.push_back(std::move(made));
        if (lines != nullptr) {
            writeTextLine(lines, report.tests.back());
        }
    }
    TestReport magics;
    magics.name = "magics";
    // Must come before the "magics" report is appended, or the tests would outnumber the
    // libraries.
    const std::string shared = sharedMagics(libraries, report.tests);
    // An empty folder or a single library passes, as there is no pair to compare.
    magics.outcome.passed = shared.empty();
    magics.outcome.checks = static_cast<uint32_t>(libraries.size());
    if (!shared.empty()) {
        magics.outcome.message = shared + ": a host tells module libraries apart by it";
    }
    report.tests.push_back(std::move(magics));
    if (lines != nullptr) {
        writeTextLine(lines, report.tests.back());
    }
    return report;
}

}  // namespace modhost::check
