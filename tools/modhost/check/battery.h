// The tests of the battery, in the order they run.
#ifndef TOOLS_MODHOST_CHECK_BATTERY_H
#define TOOLS_MODHOST_CHECK_BATTERY_H

#include <string>
#include <vector>

#include "tools/modhost/check/check_context.h"

namespace modhost::check {

struct BatteryTest {
    const char* name;
    const char* summary;
    void (*run)(CheckContext& context);
};

const std::vector<BatteryTest>& batteryTests();

// The check groups (one file each).
void checkExports(CheckContext& context);
void checkProperties(CheckContext& context);
void checkRefusals(CheckContext& context);
void checkInstances(CheckContext& context);
void checkManyInstances(CheckContext& context);
void checkDispatcher(CheckContext& context);
void checkPinDescriptions(CheckContext& context);
void checkPinCounts(CheckContext& context);
void checkOpenClose(CheckContext& context);
void checkEvents(CheckContext& context);
void checkBlockSizes(CheckContext& context);
void checkSampleRates(CheckContext& context);
void checkSampleInputs(CheckContext& context);
void checkEveryMessage(CheckContext& context);
void checkEventMemory(CheckContext& context);
void checkTexts(CheckContext& context);
void checkLongRun(CheckContext& context);
void checkMemoryPatterns(CheckContext& context);
void checkThreads(CheckContext& context);

// Run before the battery: makeModule(0, 1) returns, and close ends the instance.
void checkMakeModuleReturns(CheckContext& context);
// makeModule(0, 1) and the magic of the record it returns; the instance is left open.
uint32_t recordMagic(CheckContext& context);
// Across the libraries given together: no two records share a magic.
void checkDistinctMagics(CheckContext& context, const std::vector<std::string>& libraries);

}  // namespace modhost::check

#endif
