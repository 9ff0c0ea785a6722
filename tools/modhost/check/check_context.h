// CheckContext: what one test of the battery works with, and how it reports a failure.
#ifndef TOOLS_MODHOST_CHECK_CHECK_CONTEXT_H
#define TOOLS_MODHOST_CHECK_CHECK_CONTEXT_H

#include <cstdint>
#include <memory>
#include <random>
#include <string>

#include "host/host_instance.h"
#include "host/host_request.h"
#include "host/module_library.h"
#include "host/text_format.h"
#include "tools/modhost/text/pin_text.h"

namespace modhost::check {

// The battery's messages are printf-style, formatted as the host library's file readers do.
using host::format;
using host::formatList;

// One frame of the call stack of a crash: the file its code is in and the offset there.
struct CrashFrame {
    uint32_t offset;
    char file[180];
};

// What a running test leaves for the runner. It lives in memory shared with the child process
// that runs the test, so the step and the failure survive a crash or a hang of the child.
struct TestChannel {
    enum State : int32_t { running = 0, passed = 1, failed = 2 };
    int32_t state;
    uint32_t checks;
    char step[512];
    char message[1536];
    // A word the test hands back to the runner, such as the record magic it read.
    uint32_t answer;
    // The call stack at a crash, or of a call that broke a rule, innermost first.
    int32_t crashFrames;
    CrashFrame crashStack[32];
    // The address a crash faulted at, and the byte freed memory was filled with then.
    uint32_t crashAddress;
    uint8_t freedPattern;
    // What the test process found of the crash's cause as it crashed, or empty.
    char crashNote[320];
};

// Thrown once a failure is in the channel: it ends the test.
struct CheckFailure {};

class CheckContext {
  public:
    CheckContext(std::string libraryPath, uint32_t seed, TestChannel* channel);
    ~CheckContext();
    CheckContext(const CheckContext&) = delete;
    CheckContext& operator=(const CheckContext&) = delete;

    const std::string& libraryPath() const { return libraryPath_; }
    // Loaded on first use, in the process that runs the test.
    const host::ModuleLibrary& library();

    uint32_t seed() const { return seed_; }
    // Both bounds included.
    int32_t randomInt(int32_t low, int32_t high);
    uint32_t randomWord();
    std::mt19937& random() { return random_; }

    // Names what the test does next; a failure, crash or hang is reported with it.
    void step(const std::string& name);
    void step(const char* pattern, ...) MODHOST_PRINTF(2, 3);
    const char* currentStep() const { return channel_->step; }

    // One check: counted, and when `ok` is false the test fails with the formatted reason.
    void require(bool ok, const char* pattern, ...) MODHOST_PRINTF(3, 4);
    [[noreturn]] void fail(const char* pattern, ...) MODHOST_PRINTF(2, 3);
    // Keeps the call stack of the failure to come (return addresses, innermost first), which the
    // report prints under its line.
    void keepCallStack(void* const* frames, int32_t count);
    // Counts checks made without require, as when a whole block is scanned at once.
    void count(uint32_t checks) { channel_->checks += checks; }

    // Instances are numbered from 1 in each test, for messages.
    int32_t nextInstanceNumber() { return ++instances_; }

    // The first request that came with an address that is no live instance's record.
    const std::string& strayRequest() const { return strayRequest_; }

    // The number of pins to give an instance so that an auto-duplicating last description
    // repeats a few times; the described count otherwise.
    int32_t generousPinCount();
    // The host's default options but for the pin count, generousPinCount.
    host::HostOptions generousOptions();

  private:
    [[noreturn]] void failWith(const std::string& message);

    std::string libraryPath_;
    uint32_t seed_;
    TestChannel* channel_;
    std::mt19937 random_;
    std::unique_ptr<host::ModuleLibrary> library_;
    std::string strayRequest_;
    int32_t generousPinCount_ = -1;
    int32_t instances_ = 0;
};

// Bytes of heap in use in this process, for telling a leak apart. The allocator keeps a few
// freed blocks of each size cached, counted as in use, so a single allocation may show or hide;
// a leak shows over many repetitions, once the cache is spent.
uint64_t heapInUse();
// Fails unless the heap in use has grown by no more than the allocator's own noise since
// `before`, over `repetitions` of `what`.
void requireHeapSteady(CheckContext& context, uint64_t before, int32_t repetitions,
                       const char* what);

// "0x0000abcd" for a word; quoted() gives a quoted, escaped text for messages.
std::string hex(uint32_t word);
using modhost::quoted;

}  // namespace modhost::check

#endif
