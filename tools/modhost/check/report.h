// The battery's report: a line per test and a summary for people, JSON and JUnit XML for
// machines. One run may check several libraries; each is a suite of its own in the report.
#ifndef TOOLS_MODHOST_CHECK_REPORT_H
#define TOOLS_MODHOST_CHECK_REPORT_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/modhost/check/isolation.h"

namespace modhost::check {

struct TestReport {
    std::string name;
    TestOutcome outcome;
};

// The tests run on one library.
struct LibraryReport {
    std::string library;
    std::vector<TestReport> tests;
    // The files of a folder that are no module library, each with why ("a.txt: not a library").
    std::vector<std::string> skipped;
    double seconds = 0.0;

    int32_t passed() const;
    int32_t failed() const;
};

// The checks that rest on the battery's own allocator, which only the Linux build without a
// sanitizer has: no allocation, free or lock on the event path, and no use of freed memory.
extern const char kAllocatorChecksNotMade[];

struct BatteryReport {
    uint32_t seed = 0;
    // False where the checks that rest on the battery's own allocator are not made.
    bool allocatorChecks = true;
    std::vector<LibraryReport> libraries;

    int32_t tests() const;
    int32_t passed() const;
    int32_t failed() const;
    double seconds() const;
};

// "modhost check LIB (seed N)", written before the first test runs, and a line on the checks
// not made when `allocatorChecks` is false.
void writeTextHeader(FILE* out, const std::string& library, uint32_t seed, bool allocatorChecks);
// "PASS name: N checks in T s" or "FAIL name: why in step 'step'".
void writeTextLine(FILE* out, const TestReport& test);
// "N passed, M failed" for one library.
void writeTextSummary(FILE* out, const LibraryReport& library);
// "all together: N passed, M failed" over the run, when it checked more than one library.
void writeTextTotal(FILE* out, const BatteryReport& report);

// One object: the seed, the totals and a member of "libraries" for each library. A run of one
// library also has that library's "library" and "tests" at the top, the layout of the reports
// before several libraries could be checked at once.
std::string jsonReport(const BatteryReport& report);
// <testsuites> with one <testsuite> per library and one <testcase> per test, for CI systems.
std::string junitReport(const BatteryReport& report);

}  // namespace modhost::check

#endif
