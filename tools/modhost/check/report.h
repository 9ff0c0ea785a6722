// The battery's report: a line per test and a summary for people, or JSON for machines.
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

struct BatteryReport {
    std::string library;
    uint32_t seed = 0;
    std::vector<TestReport> tests;
    double seconds = 0.0;

    int32_t passed() const;
    int32_t failed() const;
};

// "modhost check LIB (seed N)", written before the first test runs.
void writeTextHeader(FILE* out, const std::string& library, uint32_t seed);
// "PASS name: N checks in T s" or "FAIL name: why in step 'step'".
void writeTextLine(FILE* out, const TestReport& test);
// "N passed, M failed".
void writeTextSummary(FILE* out, const BatteryReport& report);

void writeJson(FILE* out, const BatteryReport& report);

}  // namespace modhost::check

#endif
