// Per-event cost of both modules, driven through the host library exactly as a host drives them,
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
#include "bench/bench_instances.h"

namespace {

using bench::kChannelPin;
using bench::kFirstOutput;
using bench::kNoteOn;
using bench::kSelectPin;
using bench::kStripOutPin;
using bench::kTimingClock;
using bench::Side;

// printShape looks up the results for 1024 and 4096 by name, so its lines disappear if either size
// is taken out of this list.
constexpr int32_t kBlockSizes[] = {16, 64, 256, 1024, 4096};
// These are whole pin counts, the select pin and the output included; 3 leaves a single input.
// printShape needs both 3 and 256.
constexpr int32_t kSelectorPins[] = {3, 16, 256};

// One open decoder (or floor) per block size, shared by the module's cases, the floor's and the
// baseline, so that each writes the very same five blocks every time.
std::map<std::pair<int32_t, Side>, std::unique_ptr<host::HostInstance>>& sharedDecoders() {
    // The map is built on first use and holds its instances until main clears it. References
    // handed out stay valid meanwhile, since adding an entry to a std::map moves no other.
    static std::map<std::pair<int32_t, Side>, std::unique_ptr<host::HostInstance>> instances;
    return instances;
}

// The first call for a size and side opens the instance and later calls return the same one, so
// whatever a case changes in it is seen by the cases that follow.
host::HostInstance& sharedDecoder(int32_t samples, Side side = Side::module) {
    auto& instance = sharedDecoders()[{samples, side}];
    if (instance == nullptr) {
        instance = bench::openDecoder(samples, side);
    }
    return *instance;
}

// Comparing bits instead of floats makes the check exact; memcpy is the well-defined way to read
// them.
uint32_t bitsOf(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Every sample of "Data 2" must hold the note-on's velocity times 0.1: the fills really ran.
void checkDecoded(benchmark::State& state, host::HostInstance& instance, int32_t samples) {
    const host::SampleBlock* data2 = instance.block(kFirstOutput + 4);
    // The product is formed in double and then rounded to float, giving about 6.4. Only the first
    // and last samples are compared, so the check costs the same for 16 samples as for 4096.
    const uint32_t expected = bitsOf(static_cast<float>(64.0 * static_cast<double>(0.1f)));
    if (data2->bitsAt(0) != expected || data2->bitsAt(samples - 1) != expected) {
        state.SkipWithError("the block does not hold the decoded value");
    }
}

// Called after the timed loop. A wrong count marks the run as failed, and MedianReporter then
// leaves it out, so no ratio is printed from a case that did other work than intended.
void checkRequests(benchmark::State& state, uint64_t made, uint64_t expected) {
    if (made != expected) {
        state.SkipWithError("the module made an unexpected number of host requests");
    }
}

// --- decoder

void decoderAccepted(benchmark::State& state, Side side) {
    const auto samples = static_cast<int32_t>(state.range(0));
    host::HostInstance& instance = sharedDecoder(samples, side);
    // The instance is shared and its counter keeps running from earlier cases, so only the
    // difference over the loop counts: 1000 iterations must add 20000 requests.
    const uint64_t before = instance.requestCount();
    for (auto _ : state) {
        instance.sendMidi(0, kNoteOn, 0);
        // Makes the compiler assume that all memory is read here, so the stores of one iteration
        // cannot be dropped in favour of the next.
        benchmark::ClobberMemory();
    }
    checkRequests(state, instance.requestCount() - before, 20 * state.iterations());
    checkDecoded(state, instance, samples);
    state.SetItemsProcessed(state.iterations());
}

void decoderBaseline(benchmark::State& state) {
    const auto samples = static_cast<int32_t>(state.range(0));
    host::HostInstance& instance = sharedDecoder(samples);
    // The baseline borrows the record and output blocks of the module's shared instance and calls
    // the same host callback, so memory and host cost are equal on both sides and only the code
    // between them differs.
    bench::DecoderWork work{host::HostInstance::hostCallback(), instance.record(), {}, samples};
    for (int32_t output = 0; output < 5; ++output) {
        work.blocks[output] = instance.block(kFirstOutput + output)->data();
    }
    const uint64_t before = instance.requestCount();
    int32_t message = kNoteOn;
    for (auto _ : state) {
        // Hides the constant from the optimiser; otherwise the decoding of the message could be
        // computed once, at compile time, and the baseline would look cheaper than it is.
        benchmark::DoNotOptimize(message);
        bench::decoderWork(work, message);
        benchmark::ClobberMemory();
    }
    checkRequests(state, instance.requestCount() - before, 20 * state.iterations());
    checkDecoded(state, instance, samples);
    state.SetItemsProcessed(state.iterations());
}

void decoderDropped(benchmark::State& state, int32_t message, int32_t parameterPin,
                    int16_t parameterValue, Side side) {
    // A separate instance is opened because the parameter set next would make a shared decoder
    // drop the messages of other cases.
    auto instance = bench::openDecoder(1024, side);
    instance->setParameter(parameterPin, parameterValue);
    // Read after setParameter, so requests caused by the setting itself are not counted. The
    // expected difference of 0 is the proof that each message was dropped.
    const uint64_t before = instance->requestCount();
    for (auto _ : state) {
        instance->sendMidi(0, message, 0);
        benchmark::ClobberMemory();
    }
    checkRequests(state, instance->requestCount() - before, 0);
    state.SetItemsProcessed(state.iterations());
}

void decoderDroppedByStrip(benchmark::State& state, Side side) {
    decoderDropped(state, kTimingClock, kStripOutPin, 1, side);  // "Strip Out " Timing
}

void decoderDroppedByChannel(benchmark::State& state, Side side) {
    decoderDropped(state, kNoteOn, kChannelPin, 2, side);  // watching channel 2 only
}

void decoderStatusChange(benchmark::State& state, Side side) {
    const auto samples = static_cast<int32_t>(state.range(0));
    host::HostInstance& instance = sharedDecoder(samples, side);
    const uint64_t before = instance.requestCount();
    for (auto _ : state) {
        // Only the notification is sent and the parameter keeps its value. Each one must still
        // cause 20 requests, as many as an accepted message.
        instance.sendPinStatus(kStripOutPin, static_cast<int32_t>(PinStatus::Changed));
        benchmark::ClobberMemory();
    }
    checkRequests(state, instance.requestCount() - before, 20 * state.iterations());
    state.SetItemsProcessed(state.iterations());
}

void decoderProcess(benchmark::State& state) {
    // Opened before the loop, so that the timing holds nothing but the process call.
    auto instance = bench::openDecoder(1024);
    for (auto _ : state) {
        instance->process();
    }
    state.SetItemsProcessed(state.iterations());
}

// --- selector

// Select names the last "MIDI In" (numbered from 0 among the inputs), and the message comes
// from it: the far end of the row.
void selectorForwarded(benchmark::State& state, Side side) {
    const auto pins = static_cast<int32_t>(state.range(0));
    // Two of the pins are not inputs, so the last input has the number pins - 3. With 16 pins that
    // is input 13, chosen by select 14; with 3 pins it is input 0, chosen by select 1.
    const int32_t input = pins - 3;
    auto instance = bench::openSelector(pins, static_cast<int16_t>(input + 1), side);
    const uint64_t before = instance->requestCount();
    for (auto _ : state) {
        instance->sendMidi(100, kNoteOn, static_cast<int16_t>(input));
        benchmark::ClobberMemory();
    }
    // A forwarded message is worth exactly one host request, the same as in selectorBaseline,
    // which keeps the two times comparable.
    checkRequests(state, instance->requestCount() - before, state.iterations());
    state.SetItemsProcessed(state.iterations());
}

// Select 99, the top of its range, and the message from input 0.
void selectorDropped(benchmark::State& state, Side side) {
    const auto pins = static_cast<int32_t>(state.range(0));
    // Select 99 stands for input 98, which exists only in the 256-pin case; with 3 or 16 pins it
    // points past the last input. Either way input 0 is not the selected one and no request may be
    // made.
    auto instance = bench::openSelector(pins, 99, side);
    const uint64_t before = instance->requestCount();
    for (auto _ : state) {
        instance->sendMidi(100, kNoteOn, 0);
        benchmark::ClobberMemory();
    }
    checkRequests(state, instance->requestCount() - before, 0);
    state.SetItemsProcessed(state.iterations());
}

void selectorBaseline(benchmark::State& state) {
    // Three pins with select 1 are the smallest selector. This one result serves as the baseline
    // for every pin count in the summary.
    auto instance = bench::openSelector(3, 1);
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
    // The instance only lends its record. The callback passed below is the empty one instead of
    // the host's, so there is no request count to compare.
    auto instance = bench::openSelector(3, 1);
    int32_t message = kNoteOn;
    for (auto _ : state) {
        benchmark::DoNotOptimize(message);
        bench::selectorWork(&bench::emptyCallback, instance->record(), 100, message);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

void selectorStatusChange(benchmark::State& state, Side side) {
    // The floor answers a status change with one sleep request. No count is checked here, so the
    // case passes whatever number of requests the module makes.
    auto instance = bench::openSelector(16, 1, side);
    for (auto _ : state) {
        instance->sendPinStatus(kSelectPin, static_cast<int32_t>(PinStatus::Changed));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

void selectorProcess(benchmark::State& state) {
    auto instance = bench::openSelector(16, 1);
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
    auto hostSide = host::HostInstance::create(library, bench::quietHost(pins));
    // The blocks are looked up once, before the timed loop; pins for which block returns null are
    // left out.
    hostSide->prepare();
    std::vector<std::pair<int32_t, float*>> blocks;
    for (int32_t pin = 0; pin < pins; ++pin) {
        if (host::SampleBlock* block = hostSide->block(pin)) {
            blocks.emplace_back(pin, block->data());
        }
    }
    const HostCallback callback = host::HostInstance::hostCallback();
    for (auto _ : state) {
        // The host instance is passed as hostData and has to outlive each record made here, since
        // the callback reaches it through that pointer.
        ModuleRecord* record = library.makeModule(0, 1, callback, hostSide.get());
        for (const auto& [pin, address] : blocks) {
            PinDescription description{};
            record->dispatcher(record, DispatchOpcode::getPinProperties, pin, 0, &description,
                               0.0f);
            // Copies the address of the block, not its samples, into the object. The slot belongs
            // to the object just made, so its place has to be asked for again in every iteration.
            std::memcpy(description.variable, &address, sizeof address);
        }
        record->dispatcher(record, DispatchOpcode::open, 0, 0, nullptr, 0.0f);
        // The record is not used after close; the next iteration starts with a new one, so
        // creation, opening and closing are all part of the time.
        record->dispatcher(record, DispatchOpcode::close, 0, 0, nullptr, 0.0f);
    }
    state.SetItemsProcessed(state.iterations());
}

void decoderLifecycle(benchmark::State& state) {
    lifecycle(state, bench::decoderLibrary());
}
void selectorLifecycle(benchmark::State& state) {
    lifecycle(state, bench::selectorLibrary());
}

// The names are also the keys by which the summary finds its results. A name changed here and not
// in the print functions makes its row vanish without a message.
void registerAll() {
    auto add = [](const char* name, void (*function)(benchmark::State&)) {
        return benchmark::RegisterBenchmark(name, function)->Unit(benchmark::kNanosecond);
    };
    // The module's case and its floor's, by one function run on either library.
    auto both = [](const char* name, const char* floorName,
                   void (*function)(benchmark::State&, Side), std::vector<int32_t> args) {
        for (const auto& [caseName, side] :
             {std::pair{name, Side::module}, {floorName, Side::floor}}) {
            // The side is captured with an initialiser because it is a structured binding, which
            // C++17 does not let a lambda capture by plain name.
            auto* registered = benchmark::RegisterBenchmark(
                caseName,
                [function, side = side](benchmark::State& state) { function(state, side); });
            registered->Unit(benchmark::kNanosecond);
            // Each argument becomes a suffix of the name, as in "decoder/accepted/1024". With an
            // empty list the benchmark runs once under its bare name, and the summary looks it up
            // without a suffix.
            for (int32_t arg : args) {
                registered->Arg(arg);
            }
        }
    };
    const std::vector<int32_t> sizes(std::begin(kBlockSizes), std::end(kBlockSizes));
    const std::vector<int32_t> pins(std::begin(kSelectorPins), std::end(kSelectorPins));
    both("decoder/accepted", "floor/decoder_accepted", decoderAccepted, sizes);
    for (int32_t samples : kBlockSizes) {
        add("baseline/decoder", decoderBaseline)->Arg(samples);
    }
    both("decoder/status_change", "floor/decoder_status_change", decoderStatusChange, sizes);
    both("decoder/dropped_strip", "floor/decoder_dropped_strip", decoderDroppedByStrip, {});
    both("decoder/dropped_channel", "floor/decoder_dropped_channel", decoderDroppedByChannel, {});
    add("decoder/process", decoderProcess);
    both("selector/forwarded", "floor/selector_forwarded", selectorForwarded, pins);
    add("baseline/selector_call", selectorBaseline);
    add("baseline/empty_call", emptyCallBaseline);
    both("selector/dropped", "floor/selector_dropped", selectorDropped, pins);
    both("selector/status_change", "floor/selector_status_change", selectorStatusChange, {});
    add("selector/process", selectorProcess);
    // printSummary spells out the names with 8 and 256, so a pin count added here is measured but
    // not listed there.
    for (int32_t pinCount : {8, 256}) {
        add("decoder/lifecycle", decoderLifecycle)->Arg(pinCount);
        add("selector/lifecycle", selectorLifecycle)->Arg(pinCount);
    }
}

// Keeps the median of each benchmark's repetitions (or its single run without repetitions),
// in nanoseconds of real time, while the console shows everything as usual.
class MedianReporter : public benchmark::ConsoleReporter {
  public:
    explicit MedianReporter(OutputOptions options) : ConsoleReporter(options) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            // A failed run has no usable time; it is still passed to the console below, which
            // shows its error.
            if (run.error_occurred) {
                continue;
            }
            // The run name has no aggregate suffix, so single repetitions and their median fall
            // under the same key.
            const std::string name = run.run_name.str();
            if (run.run_type == Run::RT_Aggregate) {
                if (run.aggregate_name == "median") {
                    // The adjusted time is per iteration in the unit of the benchmark, which is
                    // nanoseconds because registerAll sets that unit on each one.
                    medians_[name] = run.GetAdjustedRealTime();
                    fromAggregate_[name] = true;
                }
            } else if (!fromAggregate_[name]) {
                medians_[name] = run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // Returns null for a benchmark that was filtered out or failed; the printing functions skip
    // their row in that case.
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
    // For 105 ns against 100 ns the ratio is 1.050, which meets a target of 1.08 and misses one of
    // 1.03. A target of 0 prints the ratio without a verdict.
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
            // Taking the difference cancels the cost per event that does not depend on the size.
            // Five outputs times 3072 extra samples make 15360, so 1000 ns and 2536 ns give 0.100
            // ns per sample.
            std::printf("%-28s %.3f ns per output sample from 1024 to 4096\n", name,
                        (*large - *small) / (5.0 * (4096 - 1024)));
        }
    }
    for (const char* name : {"selector/forwarded", "selector/dropped"}) {
        const double* few = medians.find(std::string(name) + "/3");
        const double* many = medians.find(std::string(name) + "/256");
        if (few != nullptr && many != nullptr) {
            // A value near 1 means that the cost of an event does not grow with the number of
            // pins.
            std::printf("%-28s 256 inputs / 3 inputs: %.3f\n", name, *many / *few);
        }
    }
}

// Each module path against its floor (bench/floors/), with the aims of the event path.
void printFloorRatios(const MedianReporter& medians) {
    std::printf("\nmedian real time against the floor, ns per event\n");
    std::printf("%-28s %10s %-24s %10s %7s\n", "module case", "ns", "floor", "ns", "ratio");
    for (const char* path : {"accepted", "status_change"}) {
        for (int32_t samples : kBlockSizes) {
            const std::string suffix = std::string(path) + "/" + std::to_string(samples);
            // A fixed extra cost per event is a smaller share of a longer fill, so the aim is 1.03
            // from 256 samples up and 1.08 for 16 and 64.
            printRatio(medians, "decoder/" + suffix, "floor/decoder_" + suffix,
                       samples >= 256 ? 1.03 : 1.08);
        }
    }
    // These cases are registered without arguments, so their names carry no size, and the 0 leaves
    // them without an aim.
    for (const char* path : {"dropped_strip", "dropped_channel"}) {
        printRatio(medians, std::string("decoder/") + path, std::string("floor/decoder_") + path,
                   0);
    }
    for (const auto& [path, aim] : {std::pair{"forwarded", 1.25}, {"dropped", 1.5}}) {
        for (int32_t pins : kSelectorPins) {
            const std::string suffix = std::string(path) + "/" + std::to_string(pins);
            printRatio(medians, "selector/" + suffix, "floor/selector_" + suffix, aim);
        }
    }
    printRatio(medians, "selector/status_change", "floor/selector_status_change", 0);
}

void printSummary(const MedianReporter& medians) {
    std::printf("\nmedian real time, ns per event\n");
    std::printf("%-28s %10s %-24s %10s %7s\n", "module case", "ns", "baseline", "ns", "ratio");
    for (int32_t samples : kBlockSizes) {
        const std::string size = "/" + std::to_string(samples);
        // The aim is 1.10 from 1024 samples up and 1.35 for the three smaller sizes.
        printRatio(medians, "decoder/accepted" + size, "baseline/decoder" + size,
                   samples >= 1024 ? 1.10 : 1.35);
    }
    for (int32_t samples : kBlockSizes) {
        const std::string size = "/" + std::to_string(samples);
        // Status changes are set against the baseline for accepted messages, as both make 20
        // requests per event.
        printRatio(medians, "decoder/status_change" + size, "baseline/decoder" + size, 0);
    }
    for (int32_t pins : kSelectorPins) {
        printRatio(medians, "selector/forwarded/" + std::to_string(pins), "baseline/selector_call",
                   3.0);
    }
    for (int32_t pins : kSelectorPins) {
        // The baseline makes one host call and a dropped message none, so this ratio is for
        // orientation only and has no aim.
        printRatio(medians, "selector/dropped/" + std::to_string(pins), "baseline/selector_call",
                   0);
    }
    printFloorRatios(medians);
    printShape(medians);
    // These have no baseline in this table, so only their times are listed.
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
    // Initialize removes the options it knows from argv; whatever is left is reported as an error
    // and ends the program before anything is measured.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    // Colour only on a terminal; tabular counters either way.
    MedianReporter reporter(isatty(fileno(stdout)) != 0
                                ? benchmark::ConsoleReporter::OO_ColorTabular
                                : benchmark::ConsoleReporter::OO_Tabular);
    // The reporter takes the place of the default console output, so it sees every run before
    // printSummary asks it for medians.
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printSummary(reporter);
    // Puts the tables out before the instances are closed, so trouble in closing a module cannot
    // lose them.
    std::fflush(stdout);
    // Closed here, not at exit, where the host's own statics may already be gone.
    sharedDecoders().clear();
    benchmark::Shutdown();
    return 0;
}
