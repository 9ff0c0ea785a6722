/*
 * Turns the outcomes of a run into two tables of text, one of output values and one of sent
 * messages. Event rows are appended as events come in; when their block ends, sampled rows are
 * merged among them by clock if a period is set. The tail of the output table therefore belongs to
 * the current block until onBlock closes it, and a block's events must be reported before the
 * block. The module is held by reference and must outlive the sink.
 */
#include "tools/modhost/outputs/table_sink.h"

#include <algorithm>
#include <utility>

#include "tools/modhost/text/midi_text.h"
#include "tools/modhost/text/number_text.h"
#include "tools/modhost/text/pin_text.h"

namespace modhost {

namespace {

const char* statusName(int32_t status) {
    switch (status) {
        case 0:
            return "Idle";
        case 1:
            return "Changed";
        case 2:
            return "Updating";
        default:
            return "?";
    }
}

}  // namespace

TableSink::TableSink(const PatchModule& module, double sampleRate, int64_t every, int64_t lastClock)
    : module_(module), sampleRate_(sampleRate), every_(every), lastClock_(lastClock) {
    // The header is row 0, which is why blockRows_ starts at 1.
    outputRows_ = {{"clock", "time (s)", "message", "meaning"}};
    const std::vector<host::PinSlot>& layout = module.instance->layout();
    for (int32_t pin : module.roles.sampleOutputs) {
        const char* name = layout[static_cast<size_t>(pin)].description.name;
        // A null name needs its own text, since a std::string cannot be made from a null pointer.
        // The columns follow sampleOutputs, and valuesRow() fills them by position.
        outputRows_[0].push_back(name != nullptr ? name : "(null)");
    }
    sentRows_ = {{"clock", "time (s)", "output", "message", "meaning", "from input"}};
}

void TableSink::onEvent(const EventOutcome& outcome) {
    const bool timed = outcome.parameterPin >= 0;
    // A timed setting or an input's status is no message of the file's.
    const bool message = !timed && outcome.inputPin < 0;
    addSent(outcome.sent, outcome.sentCount, message ? std::to_string(outcome.event.input) : "-");
    // Counted before the return below, so that an event that sent a message but announced no
    // values is included.
    accepted_ += message && (outcome.statusAnnounced || outcome.sentCount > 0) ? 1 : 0;
    if (!outcome.statusAnnounced || outcome.outputs.count == 0) {
        return;
    }
    const MidiEvent& event = outcome.event;
    const bool status = outcome.inputPin >= 0;
    const std::string meaning =
        timed
            ? "set " + pinName(outcome.parameterPin) + "=" + std::to_string(outcome.parameterValue)
        : status ? "status " + pinName(outcome.inputPin) + "=" + statusName(outcome.inputStatus)
                 : describeMessage(event.word);
    outputRows_.push_back(valuesRow(event.clock, timed || status ? "-" : messageHex(event.word),
                                    meaning, outcome.outputs, outcome.blockStart));
    // Pushed together with the row above: addSampled() uses one index for both, so each event row
    // needs its clock here.
    blockRowClocks_.push_back(event.clock);
}

TextRow TableSink::valuesRow(int32_t clock, const std::string& message, const std::string& meaning,
                             const WatchedOutputs& outputs, int32_t blockStart) const {
    TextRow row = {std::to_string(clock), secondsText(clock / sampleRate_), message, meaning};
    for (size_t o = 0; o < outputs.count; ++o) {
        // An output with no value at this clock still gets a cell, "-", to keep the later columns
        // in place.
        const float* value = blockValueAt(outputs.blocks[o], blockStart, clock);
        row.push_back(value != nullptr ? shortestFloat(*value) : "-");
    }
    return row;
}

std::string TableSink::pinName(int32_t pin) const {
    return trimmedName(module_.instance->layout()[static_cast<size_t>(pin)].description.name);
}

void TableSink::onBlock(const BlockOutcome& outcome) {
    // These messages come with the block and not with an event, so there is no input to name.
    addSent(outcome.sent, outcome.sentCount, "-");
    if (every_ > 0 && outcome.outputs.count > 0) {
        addSampled(outcome);
    }
    // Has to follow addSampled(), which changes the number of rows. The next block's event rows
    // start here, and their clocks start afresh with them.
    blockRows_ = outputRows_.size();
    blockRowClocks_.clear();
}

void TableSink::addSampled(const BlockOutcome& outcome) {
    // The block's event rows are set aside and cut from the table, then put back one by one
    // between the sampled rows. This is a merge of two lists, so the event clocks must be
    // ascending.
    std::vector<TextRow> eventRows(outputRows_.begin() + static_cast<std::ptrdiff_t>(blockRows_),
                                   outputRows_.end());
    outputRows_.resize(blockRows_);
    const int64_t start = outcome.blockStart;
    const int64_t end = std::min<int64_t>(start + outcome.samples, lastClock_ + 1);
    size_t e = 0;
    // Rounds the block's start up to a multiple of the period: with a period of 100, a start of
    // 512 gives 611 / 100 * 100 = 600, and a start of 600 stays 600. Multiples count from clock 0,
    // so the spacing carries on across blocks.
    for (int64_t clock = (start + every_ - 1) / every_ * every_; clock < end; clock += every_) {
        // With `<=`, an event at the same clock as a sampled row comes before it.
        for (; e < eventRows.size() && blockRowClocks_[e] <= clock; ++e) {
            outputRows_.push_back(std::move(eventRows[e]));
        }
        outputRows_.push_back(valuesRow(static_cast<int32_t>(clock), "-", "sampled",
                                        outcome.outputs, outcome.blockStart));
    }
    // Events after the last sampled clock, or all of the block's events when no multiple falls
    // inside it.
    for (; e < eventRows.size(); ++e) {
        outputRows_.push_back(std::move(eventRows[e]));
    }
}

void TableSink::addSent(const SentMidi* sent, size_t count, const std::string& input) {
    const std::vector<host::PinSlot>& layout = module_.instance->layout();
    for (size_t s = 0; s < count; ++s) {
        const SentMidi& message = sent[s];
        // A pin outside the layout is shown by number, as "pin 7", and the layout is not indexed
        // with it.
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
