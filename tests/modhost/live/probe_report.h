// What the real-time probe (realtime_probe.cpp), preloaded into modhost live, wrote of its
// process callback once live has ended, and the environment that preloads it.
#ifndef TESTS_MODHOST_LIVE_PROBE_REPORT_H
#define TESTS_MODHOST_LIVE_PROBE_REPORT_H

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace probe_report {

// The probe's counts: nothing allocated, freed, locked or called the C library on the
// real-time thread, over more than `periods` periods.
inline void expectQuietPeriods(const std::string& report, uint64_t periods) {
    std::ifstream in(report);
    std::string periodsWord, allocations, releases, locks, calls;
    uint64_t periodCount = 0, allocationCount = 1, releaseCount = 1, lockCount = 1, callCount = 1;
    in >> periodsWord >> periodCount >> allocations >> allocationCount >> releases >>
        releaseCount >> locks >> lockCount >> calls >> callCount;
    EXPECT_GT(periodCount, periods);
    EXPECT_EQ(allocationCount, 0u);
    EXPECT_EQ(releaseCount, 0u);
    EXPECT_EQ(lockCount, 0u);
    EXPECT_EQ(callCount, 0u);
    unlink(report.c_str());
}

inline std::vector<std::string> probeEnvironment(const std::string& probe,
                                                 const std::string& report) {
    return {"LD_PRELOAD=" + probe, "MODHOST_REALTIME_PROBE=" + report};
}

// The probe's count of `word` ("periods", "wakes", ...) in its report.
inline uint64_t probeCount(const std::string& report, const std::string& word) {
    std::istringstream in(test_support::readFile(report));
    std::string name;
    uint64_t count = 0;
    while (in >> name >> count) {
        if (name == word) {
            return count;
        }
    }
    return ~uint64_t{0};
}

}  // namespace probe_report

#endif
