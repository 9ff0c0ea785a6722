/*
 * Draws random MIDI messages and status changes from the context and plays them through a
 * WatchedInstance, whose calls check the module after an event or a process call. A step is named
 * in the context just before the call it describes, so the latest step tells which call was under
 * way when something goes wrong. The two functions at the end read the host's pin table to pick
 * inputs and values for a caller.
 */
#include "tools/modhost/check/stimuli.h"

#include "tools/modhost/check/memory_probe.h"
#include "tools/modhost/check/pin_texts.h"

namespace modhost::check {

int32_t ordinaryMessage(CheckContext& context) {
    static const int32_t kKinds[] = {0x80, 0x90, 0x90, 0x90, 0xA0, 0xB0, 0xC0, 0xD0, 0xE0};
    static const int32_t kSystem[] = {0xF1, 0xF2, 0xF3, 0xF6, 0xF8, 0xFA, 0xFB, 0xFC, 0xFE, 0xFF};
    // One call in eight, on average, yields a system message; its third byte stays zero.
    if (context.randomInt(0, 7) == 0) {
        const int32_t status = kSystem[context.randomInt(0, 9)];
        return status | (context.randomInt(0, 127) << 8);
    }
    // Status 0x90 on channel index 2 with data bytes 60 and 100 gives 0x643C92.
    const int32_t status = kKinds[context.randomInt(0, 8)] | context.randomInt(0, 15);
    return status | (context.randomInt(0, 127) << 8) | (context.randomInt(0, 127) << 16);
}

void playTraffic(WatchedInstance& instance, CheckContext& context, int32_t count,
                 const std::string& where) {
    host::HostInstance& host = instance.host();
    const int32_t pins = host.pinCount();
    for (int32_t i = 0; i < count; ++i) {
        if (pins > 0 && context.randomInt(0, 7) == 0) {
            const int32_t pin = context.randomInt(0, pins - 1);
            context.step("%s: pinStatusChange pin %d status 1", where.c_str(), pin);
            instance.pinStatus(pin, 1);
        }
        const int32_t message = ordinaryMessage(context);
        const int32_t input = context.randomInt(0, pins > 0 ? pins - 1 : 0);
        // A block size of 0 or less, as a host may set, leaves the messages at the clock.
        const int32_t last = host.blockSize() > 1 ? host.blockSize() - 1 : 0;
        // With the clock at 1000 and a block of 64, times run from 1000 to 1063.
        const int32_t time = host.clock() + context.randomInt(0, last);
        context.step("%s: midiData %s input %d time %d", where.c_str(),
                     hex(static_cast<uint32_t>(message)).c_str(), input, time);
        instance.midi(time, message, input);
        // A count of 10 processes after the fourth and eighth messages and leaves the last two
        // pending.
        if (i % 4 == 3) {
            context.step("%s: process (block of %d)", where.c_str(), host.blockSize());
            instance.process();
        }
    }
}

std::vector<int32_t> midiInputs(WatchedInstance& instance) {
    std::vector<int32_t> inputs;
    const auto& layout = instance.host().layout();
    for (size_t pin = 0; pin < layout.size(); ++pin) {
        if (layout[pin].description.dataType == PinDataType::Midi &&
            layout[pin].description.direction == PinDirection::Input) {
            inputs.push_back(static_cast<int32_t>(pin));
        }
    }
    if (inputs.empty()) {
        inputs.push_back(0);
    }
    return inputs;
}

std::vector<int16_t> parameterValues(WatchedInstance& instance, int32_t pin) {
    const PinDescription& description =
        instance.host().layout().at(static_cast<size_t>(pin)).description;
    std::string text;
    std::string why;
    PinChoices choices;
    // A null, unreadable or unparsable list, or one with repeated values, falls through to the
    // values for no list.
    if (description.listText != nullptr && readText(description.listText, 4096, &text, &why) &&
        parseChoices(text, &choices, &why) && valuesDistinct(choices, &why)) {
        return oddValues(&choices);
    }
    return oddValues(nullptr);
}

}  // namespace modhost::check
