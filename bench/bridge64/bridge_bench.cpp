// The LV2 bridge's cost per period against its floor, in one run (docs/benchmarks.md, "The LV2
// bridge"): the bare futex round trip through the shared memory to a 32-bit echo of the bench's
// own, the module's own work per piece in that 32-bit process (EnginePatch), and, given a bundle,
// the bridge plug-in's run(n) from this 64-bit process as a host calls it.
//   bridge_bench --echo BRIDGE_ECHO --library MODULE.so [--bundle DIR --uri URI]
//                [--count N] [--paced N] [--gap-us US] [--spins S] [--echo-spins S]
//                [--priority P] [--driver-priority P]
//                [--per-period M] [--controls V,V,...]
#include <cstdio>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bridge/latency_stats.h"
#include "bench/bridge64/bench_options.h"
#include "bench/bridge64/child_scheduling.h"
#include "bench/bridge64/echo_process.h"
#include "bench/bridge64/pacing.h"
#include "bench/bridge64/plugin_instance.h"
#include "bench/bridge64/round_trip.h"

namespace bridgebench {

namespace {

// The bridge's spins before FUTEX_WAIT: the plug-in's on the reply, the helper's on the request.
constexpr int kPluginSpins = 1000;
constexpr int kHelperSpins = 2000;
constexpr double kRate = 48000.0;

double micro(int64_t nanoseconds) {
    return static_cast<double>(nanoseconds) / 1000.0;
}

void printRow(const std::string& name, const LatencyStats& stats) {
    std::printf("| %s | %zu | %.1f | %.1f | %.1f |\n", name.c_str(), stats.count,
                micro(stats.median), micro(stats.p99), micro(stats.max));
}

std::string policyName(bool realtime, int priority) {
    return realtime ? "SCHED_FIFO " + std::to_string(priority) : std::string("SCHED_OTHER");
}

// An echo started from this thread at SCHED_OTHER; null with the reason on stderr.
std::unique_ptr<EchoProcess> startEchoWith(const BenchOptions& options, int spins, int priority,
                                           size_t count, const std::string& library) {
    auto echo = std::make_unique<EchoProcess>();
    std::vector<std::string> arguments = {std::to_string(spins), std::to_string(priority),
                                          std::to_string(count)};
    if (!library.empty()) {
        arguments.push_back(library);
    }
    std::string error;
    if (!startEcho(options.echo, arguments, echo.get(), &error)) {
        std::fprintf(stderr, "bridge_bench: %s\n", error.c_str());
        return nullptr;
    }
    return echo;
}

// The echo's "work FRAMES COUNT MEDIAN P99 MAX" lines.
std::map<uint32_t, LatencyStats> workLines(const std::string& report) {
    std::map<uint32_t, LatencyStats> work;
    std::istringstream lines(report);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string word;
        uint32_t frames = 0;
        LatencyStats stats;
        long long median = 0, p99 = 0, max = 0;
        if (words >> word >> frames >> stats.count >> median >> p99 >> max && word == "work") {
            stats.median = median;
            stats.p99 = p99;
            stats.max = max;
            work[frames] = stats;
        }
    }
    return work;
}

// The bare round trip back to back, spinning and sleeping, with the echo at SCHED_OTHER and at
// the helper's priority.
bool backToBack(const BenchOptions& options, int spins, int echoSpins) {
    std::printf("| bare round trip, back to back | count | median us | p99 us | max us |\n");
    std::printf("|---|---:|---:|---:|---:|\n");
    for (const int priority : {0, options.priority}) {
        for (const bool spinning : {true, false}) {
            auto echo = startEchoWith(options, spinning ? echoSpins : 0, priority, 0, "");
            if (echo == nullptr) {
                return false;
            }
            const bool realtime = echo->shared->header.realtime != 0;
            RoundTrip trip(echo->shared, spinning ? spins : 0, options.perPeriod);
            takeRealtime(options.driverPriority);
            std::vector<int64_t> times = timeBackToBack(&trip, 64, 1000, options.count);
            leaveRealtime();
            stopEcho(echo.get());
            printRow(std::string(spinning ? "spin" : "sleep (spins 0)") + ", echo " +
                         policyName(realtime, priority),
                     latencyStats(&times));
        }
    }
    return true;
}

struct PacedFigures {
    std::map<uint32_t, LatencyStats> bare;      // the bare round trip
    std::map<uint32_t, LatencyStats> workTrip;  // the round trip with the module's work
    std::map<uint32_t, LatencyStats> work;      // the module's work, timed by the echo
    std::map<uint32_t, LatencyStats> runs;      // the plug-in's run(n)
};

// The bare echo, the working echo and the plug-in in turn, one piece each every `gap`, so that
// the floor's parts and the bridge see the same moments of the machine.
bool paced(const BenchOptions& options, int spins, int echoSpins, PacedFigures* figures) {
    const size_t warmUp = 100;
    auto bare = startEchoWith(options, echoSpins, options.priority, 0, "");
    auto working = startEchoWith(options, echoSpins, options.priority, warmUp + options.paced,
                                 options.library);
    if (bare == nullptr || working == nullptr) {
        return false;
    }
    std::printf("\npaced echoes: %s\n",
                policyName(working->shared->header.realtime != 0, options.priority).c_str());
    std::unique_ptr<PluginInstance> plugin;
    if (!options.bundle.empty()) {
        std::string error;
        plugin = PluginInstance::load(options.bundle, options.uri, kRate, 1024, options.controls,
                                      options.perPeriod, &error);
        if (plugin == nullptr) {
            std::fprintf(stderr, "bridge_bench: %s\n", error.c_str());
            return false;
        }
    }
    std::printf("the processes started (the echoes, the plug-in's helper): %s\n",
                childScheduling().c_str());
    RoundTrip bareTrip(bare->shared, spins, options.perPeriod);
    RoundTrip workTrip(working->shared, spins, options.perPeriod);
    Pacer pacer(options.gap / (plugin != nullptr ? 3 : 2));
    takeRealtime(options.driverPriority);
    for (const uint32_t frames : options.frames) {
        std::vector<int64_t> bareTimes, workTimes, runTimes;
        for (size_t k = 0; k < warmUp + options.paced; ++k) {
            const bool timed = k >= warmUp;
            pacer.wait();
            const int64_t bareTime = bareTrip.piece(frames);
            pacer.wait();
            const int64_t workTime = workTrip.piece(frames);
            if (timed) {
                bareTimes.push_back(bareTime);
                workTimes.push_back(workTime);
            }
            if (plugin != nullptr) {
                pacer.wait();
                const int64_t runTime = plugin->timedRun(frames);
                if (timed) {
                    runTimes.push_back(runTime);
                }
            }
        }
        figures->bare[frames] = latencyStats(&bareTimes);
        figures->workTrip[frames] = latencyStats(&workTimes);
        figures->runs[frames] = latencyStats(&runTimes);
    }
    leaveRealtime();
    // A helper that missed a piece's time is replaced: its pid then differs from the one above.
    std::printf("after the paced run: %s\n", childScheduling().c_str());
    plugin.reset();
    stopEcho(bare.get());
    figures->work = workLines(stopEcho(working.get()));
    return true;
}

void printPaced(const BenchOptions& options, const PacedFigures& figures) {
    std::printf(
        "\n| frames | bare round trip us | module work us | round trip + work, measured, "
        "us | floor us | run(n) us | run / floor |\n");
    std::printf("|---:|---:|---:|---:|---:|---:|---:|\n");
    std::printf(
        "| | median / p99 / max | median / p99 / max | median / p99 / max | median | "
        "median / p99 / max | medians |\n");
    for (const uint32_t frames : options.frames) {
        const LatencyStats& b = figures.bare.at(frames);
        const LatencyStats& w =
            figures.work.count(frames) != 0 ? figures.work.at(frames) : LatencyStats{};
        const LatencyStats& t = figures.workTrip.at(frames);
        const LatencyStats& r = figures.runs.at(frames);
        const int64_t floor = b.median + w.median;
        std::printf("| %u | %.1f / %.1f / %.1f | %.1f / %.1f / %.1f | %.1f / %.1f / %.1f | %.1f |",
                    frames, micro(b.median), micro(b.p99), micro(b.max), micro(w.median),
                    micro(w.p99), micro(w.max), micro(t.median), micro(t.p99), micro(t.max),
                    micro(floor));
        if (r.count != 0) {
            std::printf(" %.1f / %.1f / %.1f | %.2f |\n", micro(r.median), micro(r.p99),
                        micro(r.max), static_cast<double>(r.median) / static_cast<double>(floor));
        } else {
            std::printf(" - | - |\n");
        }
    }
}

int run(const BenchOptions& options) {
    const int spins = options.spins < 0 ? kPluginSpins : options.spins;
    const int echoSpins = options.echoSpins < 0 ? kHelperSpins : options.echoSpins;
    const bool driverRealtime = takeRealtime(options.driverPriority);
    leaveRealtime();
    std::printf(
        "driver's timing thread SCHED_FIFO %d: %s; spins: driver %d, echo %d; %d note messages "
        "per piece; paced: one piece of each kind every %.1f us, %zu of each\n\n",
        options.driverPriority, driverRealtime ? "granted" : "not granted", spins, echoSpins,
        options.perPeriod, micro(options.gap), options.paced);
    if (!backToBack(options, spins, echoSpins)) {
        return 1;
    }
    PacedFigures figures;
    if (!paced(options, spins, echoSpins, &figures)) {
        return 1;
    }
    printPaced(options, figures);
    return 0;
}

}  // namespace

}  // namespace bridgebench

int main(int argc, char** argv) {
    bridgebench::BenchOptions options;
    std::string error;
    if (!bridgebench::parseOptions(argc, argv, &options, &error)) {
        std::fprintf(stderr, "bridge_bench: %s\n", error.c_str());
        return 2;
    }
    return bridgebench::run(options);
}
