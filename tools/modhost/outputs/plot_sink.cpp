/*
 * Turns a run into plot lanes: events that announce new values add points to the sample lanes, and
 * note-ons sent by events or blocks add dots to the MIDI lanes. Clocks are divided by the sample
 * rate, so points are in seconds. The constructor makes the lanes in pin order, and later results
 * find theirs by position.
 */
#include "tools/modhost/outputs/plot_sink.h"

#include "tools/modhost/text/pin_text.h"

namespace modhost {

PlotSink::PlotSink(const PatchModule& module, double sampleRate) : sampleRate_(sampleRate) {
    const std::vector<host::PinSlot>& layout = module.instance->layout();
    for (int32_t pin : module.roles.sampleOutputs) {
        PlotLane lane;
        lane.name = trimmedName(layout[static_cast<size_t>(pin)].description.name);
        host::SampleBlock* block = module.instance->block(pin);
        // An output with no block or no data starts at 0.
        lane.initial = block != nullptr && block->data() != nullptr ? block->data()[0] : 0.0;
        sampleLanes_.push_back(lane);
    }
    for (int32_t pin : module.roles.midiOutputs) {
        PlotLane lane;
        lane.name = trimmedName(layout[static_cast<size_t>(pin)].description.name);
        lane.kind = PlotLane::Kind::Events;
        lane.unit = "note-on key";
        midiLanes_.push_back(lane);
    }
}

void PlotSink::onEvent(const EventOutcome& outcome) {
    addNotes(outcome.sent, outcome.sentCount);
    // Notes are already added by now, so an event that announces nothing still shows what it sent.
    if (!outcome.statusAnnounced) {
        return;
    }
    const double seconds = outcome.event.clock / sampleRate_;
    for (size_t o = 0; o < outcome.outputs.count && o < sampleLanes_.size(); ++o) {
        const float* value =
            blockValueAt(outcome.outputs.blocks[o], outcome.blockStart, outcome.event.clock);
        // Without a value no point is added, and the step line holds its last one.
        if (value != nullptr) {
            sampleLanes_[o].points.push_back({seconds, *value});
        }
    }
}

void PlotSink::onBlock(const BlockOutcome& outcome) {
    addNotes(outcome.sent, outcome.sentCount);
}

// The status is in the low byte, then key and velocity: 0x643C90 is a note-on of key 60 at
// velocity 100. The channel is ignored, and velocity 0 is passed over because MIDI treats it as a
// note-off.
void PlotSink::addNotes(const SentMidi* sent, size_t count) {
    for (size_t s = 0; s < count; ++s) {
        const uint32_t word = sent[s].word;
        const unsigned velocity = (word >> 16) & 0x7Fu;
        const int32_t output = sent[s].output;
        if (output >= 0 && static_cast<size_t>(output) < midiLanes_.size() &&
            (word & 0xF0u) == 0x90 && velocity > 0) {
            midiLanes_[static_cast<size_t>(output)].points.push_back(
                {sent[s].clock / sampleRate_, static_cast<double>((word >> 8) & 0x7Fu)});
        }
    }
}

std::vector<PlotLane> PlotSink::lanes() const {
    std::vector<PlotLane> lanes = sampleLanes_;
    lanes.insert(lanes.end(), midiLanes_.begin(), midiLanes_.end());
    return lanes;
}

}  // namespace modhost
