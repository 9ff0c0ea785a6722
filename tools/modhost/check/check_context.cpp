/*
 * Gives a running test its library, its seeded random numbers and its way to report, all results
 * going into a TestChannel that the caller owns. A test names each step before doing it, then
 * checks; the first check that fails writes its message, marks the channel failed and throws
 * CheckFailure, which ends the test. The library and the pin count are worked out on first use and
 * kept. Requests from unknown records reach the context through a handler set for the whole
 * HostInstance class, so contexts should not overlap in one process.
 */
#include "tools/modhost/check/check_context.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "host/host_instance.h"
#include "host/library_file.h"
#include "tools/modhost/check/child_allocator.h"
#include "tools/modhost/check/crash_trace.h"
#include "tools/modhost/process/library_loading.h"

namespace modhost::check {

namespace {

// Cuts the text to fit and always terminates it: a 600-character step in the 512-byte field keeps
// its first 511. The size must be at least 1, or size - 1 wraps round.
void copyInto(char* target, size_t size, const std::string& text) {
    const size_t length = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(target, text.data(), length);
    target[length] = '\0';
}

}  // namespace

CheckContext::CheckContext(std::string libraryPath, uint32_t seed, TestChannel* channel)
    : libraryPath_(std::move(libraryPath)), seed_(seed), channel_(channel), random_(seed) {
    channel_->state = TestChannel::running;
    channel_->checks = 0;
    channel_->step[0] = '\0';
    channel_->message[0] = '\0';
    allocator::holdFreedMemory();
    host::HostInstance::setStrayRequestHandler([this](const host::HostRequest& request) {
        // The host's own work, not the module's.
        allocator::Paused paused;
        // Only the first stray request is kept, and its record is printed as an address without
        // being read. Nothing is thrown here; the text waits in strayRequest().
        if (strayRequest_.empty()) {
            strayRequest_ = format(
                "a request (opcode %d, index %d, value %d) came with %s first, which is no live "
                "instance's record",
                static_cast<int32_t>(request.opcode), request.index, request.value,
                hex(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(request.record))).c_str());
        }
    });
}

CheckContext::~CheckContext() {
    // The handler captured this context's address, so it must be gone before the members are.
    host::HostInstance::setStrayRequestHandler(nullptr);
}

const host::ModuleLibrary& CheckContext::library() {
    if (library_ == nullptr) {
        std::string error;
        library_ = host::ModuleLibrary::load(host::loaderPath(libraryPath_), &error);
        if (library_ == nullptr) {
            // Throws, so the dereference below is reached only with a library loaded.
            fail("cannot load the library: %s", error.c_str());
        }
    }
    return *library_;
}

int32_t CheckContext::randomInt(int32_t low, int32_t high) {
    return std::uniform_int_distribution<int32_t>(low, high)(random_);
}

uint32_t CheckContext::randomWord() {
    return static_cast<uint32_t>(random_());
}

void CheckContext::step(const std::string& name) {
    copyInto(channel_->step, sizeof channel_->step, name);
}

void CheckContext::step(const char* pattern, ...) {
    // Straight into the channel: a step allocates nothing, so it cannot blur a leak.
    va_list arguments;
    va_start(arguments, pattern);
    std::vsnprintf(channel_->step, sizeof channel_->step, pattern, arguments);
    va_end(arguments);
}

void CheckContext::require(bool ok, const char* pattern, ...) {
    // Counted before the outcome is looked at, so the check that fails is in the total too.
    ++channel_->checks;
    if (ok) {
        return;
    }
    va_list arguments;
    va_start(arguments, pattern);
    const std::string message = formatList(pattern, arguments);
    // Must come before failWith, which leaves by throwing.
    va_end(arguments);
    failWith(message);
}

void CheckContext::fail(const char* pattern, ...) {
    va_list arguments;
    va_start(arguments, pattern);
    const std::string message = formatList(pattern, arguments);
    va_end(arguments);
    failWith(message);
}

void CheckContext::keepCallStack(void* const* frames, int32_t count) {
    check::keepCallStack(*channel_, frames, count);
}

void CheckContext::failWith(const std::string& message) {
    // The message goes in ahead of the state, so failed is not set while the text is still
    // missing.
    copyInto(channel_->message, sizeof channel_->message, message);
    channel_->state = TestChannel::failed;
    throw CheckFailure();
}

int32_t CheckContext::generousPinCount() {
    if (generousPinCount_ < 0) {
        // Callers may already have named their own step, so it is copied here and put back at the
        // end. If the counting itself fails, the throw skips that and the report names the
        // counting step.
        const std::string outer = channel_->step;
        step("counting the pins the descriptions give");
        auto instance = host::HostInstance::create(library());
        require(instance != nullptr, "makeModule(0, 1) returned null");
        const std::vector<PinDescription> descriptions = instance->describePins();
        instance->close();
        generousPinCount_ = host::describedPinCount(descriptions);
        // With a described count of 5 and an auto-duplicating last description, the result is 8; a
        // skipped last description adds nothing.
        if (!descriptions.empty() && !isSkipped(descriptions.back()) &&
            (descriptions.back().flags & PinFlagAutoDuplicate) != 0) {
            generousPinCount_ += 3;
        }
        step(outer);
    }
    return generousPinCount_;
}

host::HostOptions CheckContext::generousOptions() {
    host::HostOptions options;
    options.pinCount = generousPinCount();
    return options;
}

void requireHeapSteady(CheckContext& context, uint64_t before, int32_t repetitions,
                       const char* what) {
    // A block or two the allocator keeps cached; a leak grows with the repetitions.
    constexpr int64_t kSlack = 256;
    // Signed, so a heap that shrank gives a negative growth and passes. Over 100 repetitions a
    // 16-byte leak grows 1600 bytes, well past the slack. The repetitions must not be 0, as the
    // division below is done even when the check passes.
    const int64_t grown = static_cast<int64_t>(heapInUse()) - static_cast<int64_t>(before);
    context.require(grown <= kSlack,
                    "memory in use grew by %lld bytes over %d repetitions of %s (about %lld each)",
                    static_cast<long long>(grown), repetitions, what,
                    static_cast<long long>(grown / repetitions));
}

std::string hex(uint32_t word) {
    return format("0x%08x", word);
}

}  // namespace modhost::check
