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

struct EchoRun {
    bool started = false;
    bool realtime = false;
    std::vector<int64_t> times;
    std::string report;
};

// One echo for one round-trip case.
EchoRun echoRun(const BenchOptions& options, int spins, int priority, const TimingPlan& plan,
                const std::string& library) {
    EchoRun run;
    EchoProcess echo;
    std::vector<std::string> arguments = {std::to_string(spins), std::to_string(priority),
                                          std::to_string(plan.warmUp + plan.count)};
    if (!library.empty()) {
        arguments.push_back(library);
    }
    std::string error;
    if (!startEcho(options.echo, arguments, &echo, &error)) {
        std::fprintf(stderr, "bridge_bench: %s\n", error.c_str());
        return run;
    }
    run.started = true;
    run.realtime = echo.shared->header.realtime != 0;
    MidiLoad load(options.perPeriod);
    run.times = timeRoundTrips(echo.shared, plan, &load);
    run.report = stopEcho(&echo);
    return run;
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

int run(const BenchOptions& options) {
    const int spins = options.spins < 0 ? kPluginSpins : options.spins;
    const int echoSpins = options.echoSpins < 0 ? kHelperSpins : options.echoSpins;
    const bool driverRealtime = takeRealtime(options.driverPriority);
    std::printf(
        "driver thread SCHED_FIFO %d: %s; spins: driver %d, echo %d; %d note messages per "
        "piece; paced pieces every %.1f us\n\n",
        options.driverPriority, driverRealtime ? "granted" : "not granted", spins, echoSpins,
        options.perPeriod, micro(options.gap));

    std::printf("| bare round trip (64 frames) | count | median us | p99 us | max us |\n");
    std::printf("|---|---:|---:|---:|---:|\n");
    const TimingPlan backToBack{options.count, 1000, 0, 64, 0};
    for (const int priority : {0, options.priority}) {
        for (const bool spinning : {true, false}) {
            TimingPlan plan = backToBack;
            plan.spins = spinning ? spins : 0;
            EchoRun echo = echoRun(options, spinning ? echoSpins : 0, priority, plan, "");
            if (!echo.started) {
                return 1;
            }
            const std::string name = std::string(spinning ? "spin" : "sleep (spins 0)") +
                                     ", back to back, echo " +
                                     (echo.realtime ? "SCHED_FIFO " + std::to_string(priority)
                                                    : std::string("SCHED_OTHER"));
            printRow(name, latencyStats(&echo.times));
        }
    }

    // The floor's parts and the bridge, paced as a host's periods come, the echo as the helper.
    TimingPlan paced{options.paced, 100, options.gap, 64, spins};
    EchoRun bare = echoRun(options, echoSpins, options.priority, paced, "");
    if (!bare.started) {
        return 1;
    }
    const LatencyStats roundTrip = latencyStats(&bare.times);
    printRow(
        "paced, spin, echo " + (bare.realtime ? "SCHED_FIFO " + std::to_string(options.priority)
                                              : std::string("SCHED_OTHER")),
        roundTrip);

    std::map<uint32_t, LatencyStats> work;
    std::map<uint32_t, LatencyStats> workTrip;
    for (const uint32_t frames : options.frames) {
        paced.frames = frames;
        EchoRun echo = echoRun(options, echoSpins, options.priority, paced, options.library);
        if (!echo.started) {
            return 1;
        }
        workTrip[frames] = latencyStats(&echo.times);
        work[frames] = workLines(echo.report)[frames];
    }

    std::map<uint32_t, LatencyStats> runs;
    if (!options.bundle.empty()) {
        std::string error;
        auto plugin = PluginInstance::load(options.bundle, options.uri, kRate, 1024,
                                           options.controls, &error);
        if (plugin == nullptr) {
            std::fprintf(stderr, "bridge_bench: %s\n", error.c_str());
            return 1;
        }
        std::printf("\nthe plug-in's helper: %s\n", childScheduling().c_str());
        for (const uint32_t frames : options.frames) {
            paced.frames = frames;
            MidiLoad load(options.perPeriod);
            std::vector<int64_t> times = plugin->timeRuns(paced, &load);
            runs[frames] = latencyStats(&times);
        }
    }

    std::printf(
        "\n| frames | module work median / p99 / max us | round trip + work, measured, "
        "median / p99 / max us | floor us | run(n) median / p99 / max us | ratio |\n");
    std::printf("|---:|---:|---:|---:|---:|---:|\n");
    for (const uint32_t frames : options.frames) {
        const LatencyStats& w = work[frames];
        const LatencyStats& t = workTrip[frames];
        const int64_t floor = roundTrip.median + w.median;
        std::printf("| %u | %.1f / %.1f / %.1f | %.1f / %.1f / %.1f | %.1f |", frames,
                    micro(w.median), micro(w.p99), micro(w.max), micro(t.median), micro(t.p99),
                    micro(t.max), micro(floor));
        if (runs.count(frames) != 0) {
            const LatencyStats& r = runs[frames];
            std::printf(" %.1f / %.1f / %.1f | %.2f |\n", micro(r.median), micro(r.p99),
                        micro(r.max), static_cast<double>(r.median) / static_cast<double>(floor));
        } else {
            std::printf(" - | - |\n");
        }
    }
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
