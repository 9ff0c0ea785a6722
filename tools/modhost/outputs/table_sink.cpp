/*
 * Builds two text tables from a run: the output values after each event that announced new ones,
 * and each MIDI message sent. Both start with a header row made in the constructor. Messages sent
 * by events and by blocks go through addSent(), which records the input that led to them, or a
 * dash when there is none to name.
 */
#include "tools/modhost/outputs/table_sink.h"

#include "tools/modhost/text/midi_text.h"
#include "tools/modhost/text/number_text.h"
#include "tools/modhost/text/pin_text.h"

namespace modhost {

TableSink::TableSink(const PatchModule& module, double sampleRate)
    : module_(module), sampleRate_(sampleRate) {
    outputRows_ = {{"clock", "time (s)", "message", "meaning"}};
    const std::vector<host::PinSlot>& layout = module.instance->layout();
    for (int32_t pin : module.roles.sampleOutputs) {
        const char* name = layout[static_cast<size_t>(pin)].description.name;
        outputRows_[0].push_back(name != nullptr ? name : "(null)");
    }
    sentRows_ = {{"clock", "time (s)", "output", "message", "meaning", "from input"}};
}

void TableSink::onEvent(const EventOutcome& outcome) {
    // A parameter pin of 0 or more marks a parameter change instead of an incoming message, so
    // message and input are shown as dashes.
    const bool timed = outcome.parameterPin >= 0;
    addSent(outcome.sent, outcome.sentCount, timed ? "-" : std::to_string(outcome.event.input));
    // Counts an input message once if it announced values or sent anything: three messages sent in
    // reply still add 1. Parameter changes are not counted.
    accepted_ += !timed && (outcome.statusAnnounced || outcome.sentCount > 0) ? 1 : 0;
    // Comes after the sent rows and the count, which must also cover events with no output values
    // to show.
    if (!outcome.statusAnnounced || outcome.outputs.count == 0) {
        return;
    }
    const MidiEvent& event = outcome.event;
    TextRow row = {std::to_string(event.clock), secondsText(event.clock / sampleRate_),
                   timed ? "-" : messageHex(event.word),
                   timed ? "set " + parameterName(outcome.parameterPin) + "=" +
                               std::to_string(outcome.parameterValue)
                         : describeMessage(event.word)};
    for (size_t o = 0; o < outcome.outputs.count; ++o) {
        const float* value =
            blockValueAt(outcome.outputs.blocks[o], outcome.blockStart, event.clock);
        // A dash stands in for a missing value, so later values stay in their columns.
        row.push_back(value != nullptr ? shortestFloat(*value) : "-");
    }
    outputRows_.push_back(row);
}

// The pin indexes the layout unchecked, so callers must pass a valid one; onEvent() calls this
// only for pins of 0 or more.
std::string TableSink::parameterName(int32_t pin) const {
    return trimmedName(module_.instance->layout()[static_cast<size_t>(pin)].description.name);
}

void TableSink::onBlock(const BlockOutcome& outcome) {
    addSent(outcome.sent, outcome.sentCount, "-");
}

void TableSink::addSent(const SentMidi* sent, size_t count, const std::string& input) {
    const std::vector<host::PinSlot>& layout = module_.instance->layout();
    for (size_t s = 0; s < count; ++s) {
        const SentMidi& message = sent[s];
        // A pin outside the layout is shown by number, such as "pin -1", instead of being looked
        // up.
        const std::string output =
            message.pin >= 0 && static_cast<size_t>(message.pin) < layout.size()
                ? trimmedName(layout[static_cast<size_t>(message.pin)].description.name)
                : "pin " + std::to_string(message.pin);
        sentRows_.push_back({std::to_string(message.clock),
                             secondsText(message.clock / sampleRate_), output,
                             messageHex(message.word), describeMessage(message.word), input});
    }
}

}  // namespace modhost
