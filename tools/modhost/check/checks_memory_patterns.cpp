// The same work twice, with fresh and freed memory holding other bytes each time: a module that
// reads a member it never set, or memory it has freed, gives other outputs the second time.
#include <random>

#include "tools/modhost/check/battery.h"
#include "tools/modhost/check/child_allocator.h"
#include "tools/modhost/check/stimuli.h"
#include "tools/modhost/check/watched_instance.h"

namespace modhost::check {

namespace {

struct Patterns {
    uint8_t fresh;
    uint8_t freed;
};

// Records the outputs after each step of the first run, and compares those of the second.
class Recording {
  public:
    Recording(CheckContext& context, const Patterns* first) : context_(context), first_(first) {}
    void start(const Patterns& patterns) {
        patterns_ = patterns;
        at_ = 0;
        allocator::setPatterns(patterns.fresh, patterns.freed);
    }
    bool comparing() const { return comparing_; }
    void compareFrom(const Patterns& patterns) {
        comparing_ = true;
        start(patterns);
    }
    void after(WatchedInstance& instance) {
        const uint64_t digest = instance.outputDigest();
        if (!comparing_) {
            digests_.push_back(digest);
            return;
        }
        context_.require(
            at_ < digests_.size() && digests_[at_] == digest,
            "the outputs after this step differ between two runs of the same work, one with fresh "
            "memory holding 0x%02x and freed memory 0x%02x, the other 0x%02x and 0x%02x: the "
            "module reads memory it never wrote, or memory it has freed",
            first_->fresh, first_->freed, patterns_.fresh, patterns_.freed);
        ++at_;
    }

  private:
    CheckContext& context_;
    const Patterns* first_;
    Patterns patterns_{};
    bool comparing_ = false;
    std::vector<uint64_t> digests_;
    size_t at_ = 0;
};

void traffic(CheckContext& context, WatchedInstance& instance, Recording& recording, int32_t count,
             const std::string& where) {
    for (int32_t i = 0; i < count; ++i) {
        playTraffic(instance, context, 1, where);
        recording.after(instance);
        if (i % 4 == 3) {
            context.step("%s: process", where.c_str());
            instance.process();
            recording.after(instance);
        }
    }
}

// Messages first, so that what a module sets only on a parameter change is read unset; then a
// repeated open, after which a pointer into what the first open made points at freed memory.
void work(CheckContext& context, Recording& recording, const char* run) {
    const host::HostOptions options = context.generousOptions();
    context.step("%s: makeModule, open with %d pins", run, options.pinCount);
    WatchedInstance instance(context, options);
    instance.open();
    recording.after(instance);
    traffic(context, instance, recording, 24, format("%s, after the first open", run));
    context.step("%s: open again", run);
    instance.open();
    recording.after(instance);
    traffic(context, instance, recording, 24, format("%s, after the repeated open", run));
    for (const int32_t pin : instance.parameterPins()) {
        context.step("%s: %s set to 1", run, instance.pinLabel(pin).c_str());
        instance.setParameter(pin, 1);
        recording.after(instance);
    }
    traffic(context, instance, recording, 16, format("%s, after the parameter changes", run));
    context.step("%s: close", run);
    instance.close();
}

}  // namespace

void checkMemoryPatterns(CheckContext& context) {
    if (!allocator::available()) {
        // Under a sanitizer its own allocator finds these faults.
        context.step("the battery's allocator is not built into this modhost");
        return;
    }
    static const Patterns kFirst = {0xA5, 0xDD};
    static const Patterns kSecond = {0x5A, 0x22};
    // The test's instance counting differs between the runs; the random numbers must not.
    const uint32_t seed = context.randomWord();
    Recording recording(context, &kFirst);
    recording.start(kFirst);
    context.random().seed(seed);
    work(context, recording, "first run");
    recording.compareFrom(kSecond);
    context.random().seed(seed);
    work(context, recording, "second run");
    allocator::setPatterns(kFirst.fresh, kFirst.freed);
}

}  // namespace modhost::check
