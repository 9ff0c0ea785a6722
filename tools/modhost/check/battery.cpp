/*
 * Holds the table that ties each test's name and one-line summary to the function that runs it.
 * The check command walks this table to print the list, to match the names given to --only and to
 * fill the default selection, then calls each chosen entry's function with a CheckContext of its
 * own.
 */
#include "tools/modhost/check/battery.h"

namespace modhost::check {

const std::vector<BatteryTest>& batteryTests() {
    // The order here is the run order, even under --only: "threads,exports" still runs exports
    // first. A name must hold no comma, since --only splits its value at commas, and printTests
    // finds "memory-patterns" by its exact text, so renaming that entry means changing it there
    // too.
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
        {"every-message", "every status byte with every first and four second data bytes",
         &checkEveryMessage},
        {"event-memory", "no memory growth over many events of one kind, for every kind",
         &checkEventMemory},
        {"texts", "texts and descriptions stay put across descriptions, opens and instances",
         &checkTexts},
        {"block-sizes",
         "block sizes 1 to 16384, 0 and negative, set before open and changed after, and a "
         "size raised while the host keeps its blocks",
         &checkBlockSizes},
        {"sample-rates", "sample rates 8000 to 192000, set before open and changed after",
         &checkSampleRates},
        {"sample-inputs",
         "every sample input fed silence, DC, full scale, a sine, noise, NaN and infinity; one "
         "that names a variable also left unconnected (null) and its block moved between calls "
         "and between opens",
         &checkSampleInputs},
        {"long-run", "hundreds of process calls and status changes after an output is set",
         &checkLongRun},
        {"memory-patterns", "the same outputs whatever fresh and freed memory hold",
         &checkMemoryPatterns},
        {"threads", "two instances on two threads give what each gives alone", &checkThreads},
    };
    // Returned by reference because the command's options keep pointers to these entries; with a
    // copy, those pointers would dangle once it was destroyed.
    return tests;
}

}  // namespace modhost::check
