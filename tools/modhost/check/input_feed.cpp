#include "tools/modhost/check/input_feed.h"

#include <cstring>

#include "tools/modhost/check/check_context.h"
#include "tools/modhost/check/input_block_faults.h"
#include "tools/modhost/check/memory_probe.h"

namespace modhost::check {

namespace {

// Samples before each of the battery's blocks that hold the guard pattern, as the host's do.
constexpr int32_t kGuardBefore = 16;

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

InputFeed::~InputFeed() {
    forgetInputBlocks(this);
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
    for (Input& input : inputs_) {
        if (input.variable != nullptr) {
            allocate(input, host.blockSize());
            store(input);
        }
    }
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
    if (input.pages == nullptr) {
        // The host's block, once the module has asked for it.
        host::SampleBlock* block = host.block(input.pin);
        input.data = block != nullptr ? block->data() : nullptr;
        input.samples = block != nullptr ? block->samples() : 0;
    }
    if (input.data == nullptr || input.unconnected) {
        input.expected.clear();
        return;
    }
    renderSignal(signal_, input.data, input.samples, position_, input.pin);
    input.expected.resize(static_cast<size_t>(input.samples));
    if (!input.expected.empty()) {
        std::memcpy(input.expected.data(), input.data, sizeof(float) * input.expected.size());
    }
}

void InputFeed::allocate(Input& input, int32_t samples) {
    samples = samples > 0 ? samples : 0;
    auto pages =
        std::make_unique<GuardedPages>(sizeof(float) * static_cast<size_t>(samples + kGuardBefore));
    if (!pages->valid()) {
        // The system refuses the memory: the input goes without a block, as unconnected.
        input.pages.reset();
        input.data = nullptr;
        input.samples = 0;
        return;
    }
    auto* data = reinterpret_cast<float*>(pages->end()) - samples;
    const uint32_t guard = host::SampleBlock::kGuardBits;
    for (int32_t i = 1; i <= kGuardBefore; ++i) {
        std::memcpy(data - i, &guard, sizeof guard);
    }
    listInputBlock(this, input.pin, input.label.c_str(), data, samples, pages->begin(),
                   pages->guardEnd());
    if (input.pages != nullptr) {
        input.pages->forbid();
        old_.push_back(std::move(input.pages));
    }
    input.pages = std::move(pages);
    input.data = data;
    input.samples = samples;
}

void InputFeed::store(const Input& input) const {
    float* address = input.unconnected ? nullptr : input.data;
    std::memcpy(input.variable, &address, sizeof address);
}

void InputFeed::move(host::HostInstance& host) {
    for (Input& input : inputs_) {
        if (input.variable != nullptr) {
            allocate(input, host.blockSize());
            store(input);
        }
    }
    render(host);
}

void InputFeed::disconnect(int32_t pin) {
    for (Input& input : inputs_) {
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
            input.unconnected = false;
            store(input);
            listUnconnectedInput(this, input.pin, input.label.c_str(), false);
        }
    }
}

std::string InputFeed::fault() const {
    for (const Input& input : inputs_) {
        if (input.data == nullptr || input.unconnected) {
            continue;
        }
        if (input.pages != nullptr) {
            for (int32_t i = -kGuardBefore; i < 0; ++i) {
                const uint32_t bits = bitsOf(input.data[i]);
                if (bits != host::SampleBlock::kGuardBits) {
                    return format(
                        "wrote before the start of the %d-sample input block of %s: "
                        "sample %d holds %s",
                        input.samples, input.label.c_str(), i, hex(bits).c_str());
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
