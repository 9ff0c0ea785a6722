// Per-event cost of both modules, driven through the stand-in host exactly as a host drives them,
// beside the least the same work can cost (bench/baseline.cpp), measured in the same run. After
// the run a table gives each module median against its baseline median.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/baseline.h"
#include "host/host_instance.h"
#include "host/library_paths.h"
#include "host/module_library.h"

namespace {

constexpr int32_t kNoteOn = 0x00403C90;  // channel 1, key 60, velocity 64
constexpr int32_t kTimingClock = 0xF8;
constexpr int32_t kFirstOutput = 3;
constexpr int32_t kStripOutPin = 0;
constexpr int32_t kChannelPin = 1;
constexpr int32_t kSelectPin = 0;
constexpr int32_t kBlockSizes[] = {16, 64, 256, 1024, 4096};
constexpr int32_t kSelectorPins[] = {3, 16, 256};

host::ModuleLibrary& loadOrExit(const std::string& path) {
    static std::map<std::string, std::unique_ptr<host::ModuleLibrary>> loaded;
    auto& library = loaded[path];
    if (library == nullptr) {
        std::string error;
        library = host::ModuleLibrary::load(path, &error);
        if (library == nullptr) {
            std::fprintf(stderr, "module_benchmarks: %s\n", error.c_str());
            std::exit(1);
        }
    }
    return *library;
}

host::ModuleLibrary& decoderLibrary() {
    return loadOrExit(host::decoderLibrary());
}
host::ModuleLibrary& selectorLibrary() {
    return loadOrExit(host::selectorLibrary());
}

// No request log and no observer: the host's answer allocates nothing and does the least a host
// can do, so what is measured is the module and the calls the interface demands.
host::HostOptions quietHost(int32_t pinCount = -1) {
    host::HostOptions options;
    options.recordRequests = false;
    options.pinCount = pinCount;
    return options;
}

std::unique_ptr<host::HostInstance> openDecoder(int32_t samples) {
    auto instance = host::HostInstance::create(decoderLibrary(), quietHost());
    instance->setBlockSize(samples);
    instance->open();
    return instance;
}

// One open decoder per block size, shared by the module's cases and the baseline, so that both
// write the very same five blocks.
std::map<int32_t, std::unique_ptr<host::HostInstance>>& sharedDecoders() {
    static std::map<int32_t, std::unique_ptr<host::HostInstance>> instances;
    return instances;
}

host::HostInstance& sharedDecoder(int32_t samples) {
    auto& instance = sharedDecoders()[samples];
    if (instance == nullptr) {
        instance = openDecoder(samples);
    }
    return *instance;
}

std::unique_ptr<host::HostInstance> openSelector(int32_t pins, int16_t select) {
    auto instance = host::HostInstance::create(selectorLibrary(), quietHost(pins));
    instance->open();
    instance->setParameter(kSelectPin, select);
    return instance;
}

uint32_t bitsOf(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Every sample of "Data 2" must hold the note-on's velocity times 0.1: the fills really ran.
void checkDecoded(benchmark::State& state, host::HostInstance& instance, int32_t samples) {
    const host::SampleBlock* data2 = instance.block(kFirstOutput + 4);
    const uint32_t expected = bitsOf(static_cast<float>(64.0 * static_cast<double>(0.1f)));
    if (data2->bitsAt(0) != expected || data2->bitsAt(samples - 1) != expected) {
        state.SkipWithError("the block does not hold the decoded value");
    }
}

void checkRequests(benchmark::State& state, uint64_t made, uint64_t expected) {
    if (made != expected) {
        state.SkipWithError("the module made an unexpected number of host requests");
    }
}

// --- decoder

void decoderAccepted(benchmark::State& state) {
    const auto samples = static_cast<int32_t>(state.range(0));
    host::HostInstance& instance = sharedDecoder(samples);
    const uint64_t before = instance.requestCount();
    for (auto _ : state) {
        instance.sendMidi(0, kNoteOn, 0);
        benchmark::ClobberMemory();
    }
    checkRequests(state, instance.requestCount() - before, 20 * state.iterations());
    checkDecoded(state, instance, samples);
    state.SetItemsProcessed(state.iterations());
}

void decoderBaseline(benchmark::State& state) {
    const auto samples = static_cast<int32_t>(state.range(0));
    host::HostInstance& instance = sharedDecoder(samples);
    bench::DecoderWork work{host::HostInstance::hostCallback(), instance.record(), {}, samples};
    for (int32_t output = 0; output < 5; ++output) {
        work.blocks[output] = instance.block(kFirstOutput + output)->data();
    }
    const uint64_t before = instance.requestCount();
    int32_t message = kNoteOn;
    for (auto _ : state) {
        benchmark::DoNotOptimize(message);
        bench::decoderWork(work, message);
        benchmark::ClobberMemory();
    }
    checkRequests(state, instance.requestCount() - before, 20 * state.iterations());
    checkDecoded(state, instance, samples);
    state.SetItemsProcessed(state.iterations());
}

void decoderDropped(benchmark::State& state, int32_t message, int32_t parameterPin,
                    int16_t parameterValue) {
    auto instance = openDecoder(1024);
    instance->setParameter(parameterPin, parameterValue);
    const uint64_t before = instance->requestCount();
    for (auto _ : state) {
        instance->sendMidi(0, message, 0);
        benchmark::ClobberMemory();
    }
    checkRequests(state, instance->requestCount() - before, 0);
    state.SetItemsProcessed(state.iterations());
}

void decoderDroppedByStrip(benchmark::State& state) {
    decoderDropped(state, kTimingClock, kStripOutPin, 1);  // "Strip Out " Timing
}

void decoderDroppedByChannel(benchmark::State& state) {
    decoderDropped(state, kNoteOn, kChannelPin, 2);  // watching channel 2 only
}

void decoderStatusChange(benchmark::State& state) {
    const auto samples = static_cast<int32_t>(state.range(0));
    host::HostInstance& instance = sharedDecoder(samples);
    const uint64_t before = instance.requestCount();
    for (auto _ : state) {
        instance.sendPinStatus(kStripOutPin, static_cast<int32_t>(PinStatus::Changed));
        benchmark::ClobberMemory();
    }
    checkRequests(state, instance.requestCount() - before, 20 * state.iterations());
    state.SetItemsProcessed(state.iterations());
}

void decoderProcess(benchmark::State& state) {
    auto instance = openDecoder(1024);
    for (auto _ : state) {
        instance->process();
    }
    state.SetItemsProcessed(state.iterations());
}

// --- selector

// Select names the last "MIDI In" (numbered from 0 among the inputs), and the message comes
// from it: the far end of the row.
void selectorForwarded(benchmark::State& state) {
    const auto pins = static_cast<int32_t>(state.range(0));
    const int32_t input = pins - 3;
    auto instance = openSelector(pins, static_cast<int16_t>(input + 1));
    const uint64_t before = instance->requestCount();
    for (auto _ : state) {
        instance->sendMidi(100, kNoteOn, static_cast<int16_t>(input));
        benchmark::ClobberMemory();
    }
    checkRequests(state, instance->requestCount() - before, state.iterations());
    state.SetItemsProcessed(state.iterations());
}

// Select 99, the top of its range, and the message from input 0.
void selectorDropped(benchmark::State& state) {
    const auto pins = static_cast<int32_t>(state.range(0));
    auto instance = openSelector(pins, 99);
    const uint64_t before = instance->requestCount();
    for (auto _ : state) {
        instance->sendMidi(100, kNoteOn, 0);
        benchmark::ClobberMemory();
    }
    checkRequests(state, instance->requestCount() - before, 0);
    state.SetItemsProcessed(state.iterations());
}

void selectorBaseline(benchmark::State& state) {
    auto instance = openSelector(3, 1);
    const HostCallback callback = host::HostInstance::hostCallback();
    const uint64_t before = instance->requestCount();
    int32_t message = kNoteOn;
    for (auto _ : state) {
        benchmark::DoNotOptimize(message);
        bench::selectorWork(callback, instance->record(), 100, message);
        benchmark::ClobberMemory();
    }
    checkRequests(state, instance->requestCount() - before, state.iterations());
    state.SetItemsProcessed(state.iterations());
}

// The same call with a callback that does nothing: the part of the baseline that is the host's.
void emptyCallBaseline(benchmark::State& state) {
    auto instance = openSelector(3, 1);
    int32_t message = kNoteOn;
    for (auto _ : state) {
        benchmark::DoNotOptimize(message);
        bench::selectorWork(&bench::emptyCallback, instance->record(), 100, message);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

void selectorStatusChange(benchmark::State& state) {
    auto instance = openSelector(16, 1);
    for (auto _ : state) {
        instance->sendPinStatus(kSelectPin, static_cast<int32_t>(PinStatus::Changed));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

void selectorProcess(benchmark::State& state) {
    auto instance = openSelector(16, 1);
    for (auto _ : state) {
        instance->process();
    }
    state.SetItemsProcessed(state.iterations());
}

// --- lifecycle: makeModule, open and close through the library's entry and the record

// One prepared instance answers the requests of every record made here (the callback finds it
// through hostData): its pin count, its clock, and for the decoder the output blocks, whose
// addresses are stored into each new object as a host does before open.
void lifecycle(benchmark::State& state, host::ModuleLibrary& library) {
    const auto pins = static_cast<int32_t>(state.range(0));
    auto hostSide = host::HostInstance::create(library, quietHost(pins));
    hostSide->prepare();
    std::vector<std::pair<int32_t, float*>> blocks;
    for (int32_t pin = 0; pin < pins; ++pin) {
        if (host::SampleBlock* block = hostSide->block(pin)) {
            blocks.emplace_back(pin, block->data());
        }
    }
    const HostCallback callback = host::HostInstance::hostCallback();
    for (auto _ : state) {
        ModuleRecord* record = library.makeModule(0, 1, callback, hostSide.get());
        for (const auto& [pin, address] : blocks) {
            PinDescription description{};
            record->dispatcher(record, DispatchOpcode::getPinProperties, pin, 0, &description,
                               0.0f);
            std::memcpy(description.variable, &address, sizeof address);
        }
        record->dispatcher(record, DispatchOpcode::open, 0, 0, nullptr, 0.0f);
        record->dispatcher(record, DispatchOpcode::close, 0, 0, nullptr, 0.0f);
    }
    state.SetItemsProcessed(state.iterations());
}

void decoderLifecycle(benchmark::State& state) {
    lifecycle(state, decoderLibrary());
}
void selectorLifecycle(benchmark::State& state) {
    lifecycle(state, selectorLibrary());
}

void registerAll() {
    auto add = [](const char* name, void (*function)(benchmark::State&)) {
        return benchmark::RegisterBenchmark(name, function)->Unit(benchmark::kNanosecond);
    };
    for (int32_t samples : kBlockSizes) {
        add("decoder/accepted", decoderAccepted)->Arg(samples);
        add("baseline/decoder", decoderBaseline)->Arg(samples);
    }
    for (int32_t samples : kBlockSizes) {
        add("decoder/status_change", decoderStatusChange)->Arg(samples);
    }
    add("decoder/dropped_strip", decoderDroppedByStrip);
    add("decoder/dropped_channel", decoderDroppedByChannel);
    add("decoder/process", decoderProcess);
    for (int32_t pins : kSelectorPins) {
        add("selector/forwarded", selectorForwarded)->Arg(pins);
    }
    add("baseline/selector_call", selectorBaseline);
    add("baseline/empty_call", emptyCallBaseline);
    for (int32_t pins : kSelectorPins) {
        add("selector/dropped", selectorDropped)->Arg(pins);
    }
    add("selector/status_change", selectorStatusChange);
    add("selector/process", selectorProcess);
    for (int32_t pins : {8, 256}) {
        add("decoder/lifecycle", decoderLifecycle)->Arg(pins);
        add("selector/lifecycle", selectorLifecycle)->Arg(pins);
    }
}

// Keeps the median of each benchmark's repetitions (or its single run without repetitions),
// in nanoseconds of real time, while the console shows everything as usual.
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

    const double* find(const std::string& name) const {
        auto found = medians_.find(name);
        return found == medians_.end() ? nullptr : &found->second;
    }

  private:
    std::map<std::string, double> medians_;
    std::map<std::string, bool> fromAggregate_;
};

void printRatio(const MedianReporter& medians, const std::string& module,
                const std::string& baseline, double target) {
    const double* moduleTime = medians.find(module);
    const double* baselineTime = medians.find(baseline);
    if (moduleTime == nullptr || baselineTime == nullptr) {
        return;
    }
    const double ratio = *moduleTime / *baselineTime;
    std::printf("%-28s %10.1f %-24s %10.1f %7.3f", module.c_str(), *moduleTime, baseline.c_str(),
                *baselineTime, ratio);
    if (target > 0) {
        std::printf("   <= %.2f %s", target, ratio <= target ? "met" : "MISSED");
    }
    std::printf("\n");
}

// Cost per extra sample between two block sizes, and cost per event across input counts.
void printShape(const MedianReporter& medians) {
    for (const char* name : {"decoder/accepted", "baseline/decoder", "decoder/status_change"}) {
        const double* small = medians.find(std::string(name) + "/1024");
        const double* large = medians.find(std::string(name) + "/4096");
        if (small != nullptr && large != nullptr) {
            std::printf("%-28s %.3f ns per output sample from 1024 to 4096\n", name,
                        (*large - *small) / (5.0 * (4096 - 1024)));
        }
    }
    for (const char* name : {"selector/forwarded", "selector/dropped"}) {
        const double* few = medians.find(std::string(name) + "/3");
        const double* many = medians.find(std::string(name) + "/256");
        if (few != nullptr && many != nullptr) {
            std::printf("%-28s 256 inputs / 3 inputs: %.3f\n", name, *many / *few);
        }
    }
}

void printSummary(const MedianReporter& medians) {
    std::printf("\nmedian real time, ns per event\n");
    std::printf("%-28s %10s %-24s %10s %7s\n", "module case", "ns", "baseline", "ns", "ratio");
    for (int32_t samples : kBlockSizes) {
        const std::string size = "/" + std::to_string(samples);
        printRatio(medians, "decoder/accepted" + size, "baseline/decoder" + size,
                   samples >= 1024 ? 1.10 : 1.35);
    }
    for (int32_t samples : kBlockSizes) {
        const std::string size = "/" + std::to_string(samples);
        printRatio(medians, "decoder/status_change" + size, "baseline/decoder" + size, 0);
    }
    for (int32_t pins : kSelectorPins) {
        printRatio(medians, "selector/forwarded/" + std::to_string(pins), "baseline/selector_call",
                   3.0);
    }
    for (int32_t pins : kSelectorPins) {
        printRatio(medians, "selector/dropped/" + std::to_string(pins), "baseline/selector_call",
                   0);
    }
    printShape(medians);
    for (const char* name :
         {"baseline/empty_call", "decoder/dropped_strip", "decoder/dropped_channel",
          "decoder/process", "selector/status_change", "selector/process", "decoder/lifecycle/8",
          "decoder/lifecycle/256", "selector/lifecycle/8", "selector/lifecycle/256"}) {
        if (const double* time = medians.find(name)) {
            std::printf("%-28s %10.1f\n", name, *time);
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
    // Colour only on a terminal; tabular counters either way.
    MedianReporter reporter(isatty(fileno(stdout)) != 0
                                ? benchmark::ConsoleReporter::OO_ColorTabular
                                : benchmark::ConsoleReporter::OO_Tabular);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printSummary(reporter);
    std::fflush(stdout);
    // Closed here, not at exit, where the host's own statics may already be gone.
    sharedDecoders().clear();
    benchmark::Shutdown();
    return 0;
}
