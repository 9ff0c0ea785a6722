#include "tools/modhost/check/battery.h"

namespace modhost::check {

const std::vector<BatteryTest>& batteryTests() {
    static const std::vector<BatteryTest> tests = {
        {"exports", "the library exports exactly getModuleProperties and makeModule",
         &checkExports},
        {"properties", "getModuleProperties: texts, words left alone, interfaceVersion 2230",
         &checkProperties},
        {"make-refusals", "makeModule refuses other indexes and kinds and allocates nothing",
         &checkRefusals},
        {"instances", "several instances and the words of their records", &checkInstances},
        {"dispatcher", "the dispatcher's answer to every opcode, and getProcessFunction",
         &checkDispatcher},
        {"pin-descriptions", "well-formed descriptions, parsing lists, ranges and defaults",
         &checkPinDescriptions},
        {"pin-counts", "open with fewer, as many and more pins than described", &checkPinCounts},
        {"open-close", "open and close many times, repeated open, no callback, no leaks",
         &checkOpenClose},
        {"many-instances", "64 instances alive at once, each kept to itself", &checkManyInstances},
        {"events", "events of every type with odd values", &checkEvents},
        {"block-sizes", "block sizes 1 to 16384, set before open and changed after",
         &checkBlockSizes},
        {"sample-rates", "sample rates 8000 to 192000, set before open and changed after",
         &checkSampleRates},
    };
    return tests;
}

}  // namespace modhost::check
