/*
 * Supplies the sample-input blocks a module reads and checks that it leaves them unchanged. A
 * block comes from one of three places: guarded pages allocated for a pin with a variable, guarded
 * pages handed out through the host's inputBlock option, or the host's own block. attach() lists
 * the inputs and must run before any other call has something to work on; fill() then advances the
 * signal and renders it into the blocks. Each rendering keeps a copy that fault() later compares
 * with the block. Replaced blocks stay mapped but no-access, and are listed so that a crash on one
 * can be named.
 */
#include "tools/modhost/check/input_feed.h"

#include <cstring>

#include "tools/modhost/check/check_context.h"
#include "tools/modhost/check/child_allocator.h"
#include "tools/modhost/check/input_block_faults.h"
#include "tools/modhost/check/memory_probe.h"

namespace modhost::check {

namespace {

// Samples before each of the battery's blocks that hold the guard pattern, as the host's do.
constexpr int32_t kGuardBefore = 16;

// Samples are compared as bits because float comparison would call a NaN different from itself and
// -0 equal to 0.
uint32_t bitsOf(float sample) {
    uint32_t bits;
    std::memcpy(&bits, &sample, sizeof bits);
    return bits;
}

bool isSampleInput(const PinDescription& description) {
    return description.direction == PinDirection::Input &&
           description.dataType == PinDataType::SampleBuffer;
}

}  // namespace

// The entries go before the members are destroyed, so no listed block outlives its pages.
InputFeed::~InputFeed() {
    forgetInputBlocks(this);
}

void InputFeed::offerBlocks(host::HostOptions& options) {
    // The callback captures this feed, which must therefore outlive every use of the options'
    // inputBlock.
    options.inputBlock = [this](int32_t pin, int32_t samples, int32_t capacity) {
        // The host's work inside the module's call, none of the module's.
        allocator::Paused paused;
        return give(pin, samples, capacity);
    };
}

float* InputFeed::give(int32_t pin, int32_t samples, int32_t capacity) {
    for (Input& input : inputs_) {
        // Only an input without a variable and without pages is served, so a second request for
        // the same pin gets null, as does a pin attach() did not list.
        if (input.pin != pin || input.variable != nullptr || input.pages != nullptr) {
            continue;
        }
        // The room is reserved up front so that the block can grow without moving: 256 samples
        // with a capacity of 1024 reserve 768 more floats, 3072 bytes.
        const int32_t growth = capacity > samples ? capacity - samples : 0;
        allocate(input, samples, sizeof(float) * static_cast<size_t>(growth));
        if (input.pages == nullptr) {
            return nullptr;
        }
        input.given = true;
        input.capacity = capacity;
        return input.data;
    }
    return nullptr;
}

void InputFeed::attach(host::HostInstance& host) {
    const std::vector<host::PinSlot>& layout = host.layout();
    for (size_t pin = 0; pin < layout.size(); ++pin) {
        if (!isSampleInput(layout[pin].description)) {
            continue;
        }
        Input input;
        input.pin = static_cast<int32_t>(pin);
        input.label =
            format("pin %d %s", input.pin, describeText(layout[pin].description.name, 64).c_str());
        input.variable = layout[pin].description.variable;
        inputs_.push_back(std::move(input));
    }
    // Only pins with a variable get their block here; the others wait for give() or for the host's
    // block, which renderInto() looks up.
    for (Input& input : inputs_) {
        if (input.variable != nullptr) {
            allocate(input, host.blockSize());
            store(input);
        }
    }
    // The blocks hold the signal from the start, before the first fill() moves the position on.
    render(host);
}

bool InputFeed::isInput(int32_t pin) const {
    for (const Input& input : inputs_) {
        if (input.pin == pin) {
            return true;
        }
    }
    return false;
}

std::vector<int32_t> InputFeed::variablePins() const {
    std::vector<int32_t> pins;
    for (const Input& input : inputs_) {
        if (input.variable != nullptr) {
            pins.push_back(input.pin);
        }
    }
    return pins;
}

// This only selects the signal and ends any rotation; the blocks keep their samples until the next
// rendering.
void InputFeed::feed(InputSignal signal) {
    signal_ = signal;
    rotating_ = false;
}

void InputFeed::rotate() {
    rotating_ = true;
}

void InputFeed::fill(host::HostInstance& host) {
    if (inputs_.empty()) {
        return;
    }
    ++calls_;
    // The position moves before rendering, so with a block size of 256 each fill() starts 256
    // samples after the one before. Without inputs neither counter moves.
    position_ += static_cast<uint64_t>(host.blockSize() > 0 ? host.blockSize() : 0);
    if (rotating_) {
        signal_ = rotatedSignal(calls_);
    }
    render(host);
}

void InputFeed::render(host::HostInstance& host) {
    for (Input& input : inputs_) {
        renderInto(host, input);
    }
}

void InputFeed::renderInto(host::HostInstance& host, Input& input) {
    // A given block takes the host's current size first, so that the signal and its copy cover
    // exactly the samples the module may read.
    if (input.given) {
        fit(host, input);
    } else if (input.pages == nullptr) {
        // The host's block, once the module has asked for it.
        host::SampleBlock* block = host.block(input.pin);
        input.data = block != nullptr ? block->data() : nullptr;
        input.samples = block != nullptr ? block->samples() : 0;
    }
    if (input.data == nullptr || input.unconnected) {
        // An empty copy makes fault() skip the comparison of samples for this input.
        input.expected.clear();
        return;
    }
    renderSignal(signal_, input.data, input.samples, position_, input.pin);
    input.expected.resize(static_cast<size_t>(input.samples));
    if (!input.expected.empty()) {
        std::memcpy(input.expected.data(), input.data, sizeof(float) * input.expected.size());
    }
}

void InputFeed::fit(host::HostInstance& host, Input& input) {
    int32_t samples = host.blockSize() > 0 ? host.blockSize() : 0;
    // The host refuses a size past the room; the block never grows into what is not its own.
    samples = samples < input.capacity ? samples : input.capacity;
    if (samples == input.samples) {
        return;
    }
    // resize() counts from the first page, not from the first sample. With 4096-byte pages, 1000
    // samples start at offset 96; growing to 2000 needs 96 + 8000 = 8096 bytes, which opens 8192
    // and leaves room for 24 guard values after the samples.
    const auto offset =
        static_cast<size_t>(reinterpret_cast<char*>(input.data) - input.pages->begin());
    if (!input.pages->resize(offset + sizeof(float) * static_cast<size_t>(samples))) {
        return;
    }
    input.samples = samples;
    resizeInputBlock(this, input.pin, samples);
    // The end meets the no-access page only at a size a whole number of pages from the first
    // one: the rest of the last page holds the guard pattern, a NaN to a module reading there,
    // and what a write there shows.
    const uint32_t guard = host::SampleBlock::kGuardBits;
    // After a shrink this also overwrites samples of the larger block that lie in the last page.
    for (char* at = reinterpret_cast<char*>(input.data + samples); at < input.pages->end();
         at += sizeof guard) {
        std::memcpy(at, &guard, sizeof guard);
    }
}

void InputFeed::allocate(Input& input, int32_t samples, size_t growth) {
    samples = samples > 0 ? samples : 0;
    auto pages = std::make_unique<GuardedPages>(
        sizeof(float) * static_cast<size_t>(samples + kGuardBefore), growth);
    if (!pages->valid()) {
        // The system refuses the memory: the input goes without a block, as unconnected.
        input.pages.reset();
        input.data = nullptr;
        input.samples = 0;
        return;
    }
    // The samples are placed against the end of the readable pages, so reading even one float past
    // them faults. With zero samples the block's address is itself the no-access page.
    auto* data = reinterpret_cast<float*>(pages->end()) - samples;
    const uint32_t guard = host::SampleBlock::kGuardBits;
    for (int32_t i = 1; i <= kGuardBefore; ++i) {
        std::memcpy(data - i, &guard, sizeof guard);
    }
    // Listing the new block marks the pin's previous one as old, so a fault on the pages forbidden
    // next is already described correctly.
    listInputBlock(this, input.pin, input.label.c_str(), data, samples, pages->begin(),
                   pages->guardEnd());
    if (input.pages != nullptr) {
        input.pages->forbid();
        // The old pages are kept rather than unmapped: their addresses cannot be reused, and a
        // module still holding one faults instead of reading other memory.
        old_.push_back(std::move(input.pages));
    }
    input.pages = std::move(pages);
    input.data = data;
    input.samples = samples;
}

void InputFeed::store(const Input& input) const {
    // The variable receives null while input.data keeps the block, which lets reconnect() restore
    // the same address.
    float* address = input.unconnected ? nullptr : input.data;
    std::memcpy(input.variable, &address, sizeof address);
}

void InputFeed::move(host::HostInstance& host) {
    for (Input& input : inputs_) {
        if (input.variable != nullptr) {
            // The old block is still mapped while the new one is made, so the address is sure to
            // change. An unconnected input gets a new block too, but its variable stays null.
            allocate(input, host.blockSize());
            store(input);
        }
    }
    render(host);
}

void InputFeed::disconnect(int32_t pin) {
    for (Input& input : inputs_) {
        // A negative pin means every input that has a variable; inputs without one cannot be
        // disconnected this way.
        if (input.variable != nullptr && (pin < 0 || input.pin == pin)) {
            input.unconnected = true;
            input.expected.clear();
            store(input);
            listUnconnectedInput(this, input.pin, input.label.c_str(), true);
        }
    }
}

void InputFeed::reconnect(int32_t pin) {
    for (Input& input : inputs_) {
        if (input.variable != nullptr && (pin < 0 || input.pin == pin)) {
            // Nothing is rendered here: the copy stays empty until the next rendering, and until
            // then fault() checks only this input's guards.
            input.unconnected = false;
            store(input);
            listUnconnectedInput(this, input.pin, input.label.c_str(), false);
        }
    }
}

// The first difference found is returned, and an empty text means none. Guards are checked only
// around blocks in the feed's own pages; a block of the host's has just its samples compared.
std::string InputFeed::fault() const {
    for (const Input& input : inputs_) {
        if (input.data == nullptr || input.unconnected) {
            continue;
        }
        if (input.pages != nullptr) {
            // The guard before the block, and the rest of its last page after it.
            const auto pageEnd =
                static_cast<int32_t>(reinterpret_cast<float*>(input.pages->end()) - input.data);
            // The second range is empty for a freshly allocated block, which ends at the page end.
            // After the growth to 2000 samples at offset 96 it runs from 2000 to 2024.
            const int32_t guards[2][2] = {{-kGuardBefore, 0}, {input.samples, pageEnd}};
            for (const auto& [from, to] : guards) {
                for (int32_t i = from; i < to; ++i) {
                    const uint32_t bits = bitsOf(input.data[i]);
                    if (bits != host::SampleBlock::kGuardBits) {
                        return format(
                            "wrote %s the %d-sample input block of %s: sample %d holds %s",
                            i < 0 ? "before the start of" : "past the end of", input.samples,
                            input.label.c_str(), i, hex(bits).c_str());
                    }
                }
            }
        }
        for (size_t i = 0; i < input.expected.size(); ++i) {
            const uint32_t bits = bitsOf(input.data[i]);
            if (bits != input.expected[i]) {
                return format(
                    "the module wrote into the input block of %s: sample %zu held %s "
                    "from the host, now %s: an input's block is the host's, which a "
                    "module only reads",
                    input.label.c_str(), i, hex(input.expected[i]).c_str(), hex(bits).c_str());
            }
        }
    }
    return {};
}

std::string InputFeed::describe() const {
    std::string text;
    for (const Input& input : inputs_) {
        text += (text.empty() ? "" : "; ") + input.label + ": " +
                (input.unconnected ? std::string("unconnected") : signalName(signal_));
    }
    return text;
}

}  // namespace modhost::check
