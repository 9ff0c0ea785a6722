// What a sample-buffer input costs per block, in the engine's runBlock over modules that do
// nothing themselves (bench/inputs/input_modules.cpp), beside a plain copy of one block:
//   external/N   a reader with N inputs that the front end fills, one copy each, as live's JACK
//                ports and the bridge's helper do; (external/N - external/0) / N is one input;
//   source/N     a source with N outputs alone;
//   chained/N    the source into a reader with N inputs, output k to input k: the engine copies
//                each output the source played into its input; (chained/N - source/N -
//                external/0) / N is one chained input;
//   announced/N  the same with a source that announces Updating and Changed on each output in
//                every process call, which reach the reader's inputs as two status events.
// After the run a table gives the median cost of one input of each kind per block.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tools/modhost/engine/engine.h"

namespace {

constexpr int32_t kBlockSizes[] = {64, 256, 1024};
constexpr int32_t kInputCounts[] = {1, 4};

std::string reader(int32_t inputs) {
    return inputs == 0 ? READER_0_LIBRARY : inputs == 1 ? READER_1_LIBRARY : READER_4_LIBRARY;
}

std::string source(int32_t outputs, bool announces) {
    if (announces) {
        return outputs == 1 ? ANNOUNCING_SOURCE_1_LIBRARY : ANNOUNCING_SOURCE_4_LIBRARY;
    }
    return outputs == 1 ? SOURCE_1_LIBRARY : SOURCE_4_LIBRARY;
}

// A prepared engine over its patch, which it must not outlive.
struct PreparedRun {
    std::unique_ptr<modhost::Patch> patch;
    std::unique_ptr<modhost::Engine> engine;
};

PreparedRun prepare(benchmark::State& state, std::vector<modhost::ModuleSetup> setups,
                    int32_t block) {
    PreparedRun run;
    std::string error;
    run.patch = modhost::Patch::create(setups, 1, &error);
    if (run.patch == nullptr) {
        state.SkipWithError(error.c_str());
        return run;
    }
    run.engine = std::make_unique<modhost::Engine>(*run.patch);
    modhost::EngineSettings settings;
    settings.blockSize = block;
    settings.watched = run.patch->size() - 1;
    if (!run.engine->prepare(settings, &error)) {
        state.SkipWithError(error.c_str());
        run.engine.reset();
    }
    return run;
}

void copyBlock(benchmark::State& state) {
    const auto block = static_cast<size_t>(state.range(0));
    std::vector<float> from(block, 0.5f);
    std::vector<float> to(block);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), block * sizeof(float));
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
}

void external(benchmark::State& state, int32_t inputs) {
    const auto block = static_cast<int32_t>(state.range(0));
    modhost::ModuleSetup setup{reader(inputs), {}};
    setup.fillsInputs = true;
    PreparedRun run = prepare(state, {setup}, block);
    if (run.engine == nullptr) {
        return;
    }
    std::vector<float*> blocks;
    for (int32_t i = 0; i < inputs; ++i) {
        blocks.push_back(run.engine->sampleInput(0, static_cast<size_t>(i)));
    }
    const std::vector<float> from(static_cast<size_t>(block), 0.5f);
    for (auto _ : state) {
        for (float* to : blocks) {
            std::memcpy(to, from.data(), from.size() * sizeof(float));
        }
        run.engine->runBlock();
        benchmark::ClobberMemory();
    }
}

void chained(benchmark::State& state, int32_t inputs, bool announces, bool withReader) {
    const auto block = static_cast<int32_t>(state.range(0));
    std::vector<modhost::ModuleSetup> setups = {{source(inputs, announces), {}}};
    if (withReader) {
        setups.push_back({reader(inputs), {}});
    }
    PreparedRun run = prepare(state, setups, block);
    if (run.engine == nullptr) {
        return;
    }
    for (auto _ : state) {
        run.engine->runBlock();
        benchmark::ClobberMemory();
    }
    if (run.engine->droppedMessages() != 0) {
        state.SkipWithError("statuses were dropped");
    }
}

void registerAll() {
    for (int32_t block : kBlockSizes) {
        benchmark::RegisterBenchmark("copy", copyBlock)->Arg(block);
        benchmark::RegisterBenchmark("external/0", external, 0)->Arg(block);
        for (int32_t inputs : kInputCounts) {
            const std::string n = std::to_string(inputs);
            benchmark::RegisterBenchmark(("external/" + n).c_str(), external, inputs)->Arg(block);
            benchmark::RegisterBenchmark(("source/" + n).c_str(), chained, inputs, false, false)
                ->Arg(block);
            benchmark::RegisterBenchmark(("chained/" + n).c_str(), chained, inputs, false, true)
                ->Arg(block);
            benchmark::RegisterBenchmark(("announcing_source/" + n).c_str(), chained, inputs, true,
                                         false)
                ->Arg(block);
            benchmark::RegisterBenchmark(("announced/" + n).c_str(), chained, inputs, true, true)
                ->Arg(block);
        }
    }
}

class MedianReporter : public benchmark::ConsoleReporter {
  public:
    explicit MedianReporter(OutputOptions options) : ConsoleReporter(options) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred) {
                continue;
            }
            const std::string name = run.run_name.str();
            if (run.run_type == Run::RT_Aggregate) {
                if (run.aggregate_name == "median") {
                    medians_[name] = run.GetAdjustedRealTime();
                    fromAggregate_[name] = true;
                }
            } else if (!fromAggregate_[name]) {
                medians_[name] = run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    double at(const std::string& name) const {
        auto found = medians_.find(name);
        return found == medians_.end() ? -1 : found->second;
    }

  private:
    std::map<std::string, double> medians_;
    std::map<std::string, bool> fromAggregate_;
};

void printSummary(const MedianReporter& medians) {
    std::printf("\nmedian ns per block for one sample input, beside a copy of the block\n");
    std::printf("%-8s %-8s %10s %10s %10s %10s\n", "block", "inputs", "copy", "external", "chained",
                "announced");
    for (int32_t block : kBlockSizes) {
        const std::string size = "/" + std::to_string(block);
        const double none = medians.at("external/0" + size);
        for (int32_t inputs : kInputCounts) {
            const std::string n = std::to_string(inputs);
            const double external = (medians.at("external/" + n + size) - none) / inputs;
            const double chained =
                (medians.at("chained/" + n + size) - medians.at("source/" + n + size) - none) /
                inputs;
            const double announced = (medians.at("announced/" + n + size) -
                                      medians.at("announcing_source/" + n + size) - none) /
                                     inputs;
            std::printf("%-8d %-8d %10.1f %10.1f %10.1f %10.1f\n", block, inputs,
                        medians.at("copy" + size), external, chained, announced);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    registerAll();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    MedianReporter reporter(isatty(fileno(stdout)) != 0
                                ? benchmark::ConsoleReporter::OO_ColorTabular
                                : benchmark::ConsoleReporter::OO_Tabular);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printSummary(reporter);
    std::fflush(stdout);
    benchmark::Shutdown();
    return 0;
}
