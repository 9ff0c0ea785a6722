/*
 * Gathers, while a patch plays, the lanes that svgPlot draws. Each sample output is recorded in
 * two forms at once: steps from the values announced at events, and the range of the samples
 * played per column. onEvent queues announced values and onBlock then checks the block's samples
 * against that queue, so a block's events have to arrive before the block itself. lanes() chooses
 * between the two forms, so it gives the final answer once the run is over.
 */
#include "tools/modhost/outputs/plot_sink.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "tools/modhost/text/pin_text.h"

namespace modhost {

namespace {

// Compares bits, not values: a NaN matches the same NaN, while 0.0 and -0.0 differ.
bool sameBits(float a, float b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

}  // namespace

PlotSink::PlotSink(const PatchModule& module, double sampleRate, int64_t runSamples)
    : sampleRate_(sampleRate), runSamples_(runSamples > 0 ? runSamples : 1) {
    const std::vector<host::PinSlot>& layout = module.instance->layout();
    for (int32_t pin : module.roles.sampleOutputs) {
        SampleLane lane;
        lane.steps.name = trimmedName(layout[static_cast<size_t>(pin)].description.name);
        host::SampleBlock* block = module.instance->block(pin);
        // An output with no block or no data starts its steps at 0.
        lane.stepValue = block != nullptr && block->data() != nullptr ? block->data()[0] : 0.0f;
        lane.steps.initial = lane.stepValue;
        // NaN marks a column that has had no finite sample yet.
        lane.lows.assign(kPlotColumns, std::numeric_limits<float>::quiet_NaN());
        lane.highs.assign(kPlotColumns, std::numeric_limits<float>::quiet_NaN());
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
    if (!outcome.statusAnnounced) {
        return;
    }
    const double seconds = outcome.event.clock / sampleRate_;
    // Outputs pair with lanes by position, so they must come in the order of
    // module.roles.sampleOutputs.
    for (size_t o = 0; o < outcome.outputs.count && o < sampleLanes_.size(); ++o) {
        const float* value =
            blockValueAt(outcome.outputs.blocks[o], outcome.blockStart, outcome.event.clock);
        if (value != nullptr) {
            sampleLanes_[o].steps.points.push_back({seconds, *value});
            // The value is kept twice: the point is for drawing, while this copy is used up by
            // addSamples.
            sampleLanes_[o].ahead.emplace_back(outcome.event.clock, *value);
        }
    }
}

void PlotSink::onBlock(const BlockOutcome& outcome) {
    addNotes(outcome.sent, outcome.sentCount);
    for (size_t o = 0; o < outcome.outputs.count && o < sampleLanes_.size(); ++o) {
        addSamples(&sampleLanes_[o], outcome.outputs.blocks[o], outcome.blockStart);
    }
}

// Each sample played: against the steps' value at its clock, and into its column's range.
void PlotSink::addSamples(SampleLane* lane, const OutputBlock& block, int32_t blockStart) {
    size_t next = 0;
    for (int32_t n = 0; block.data != nullptr && n < block.samples; ++n) {
        const int64_t clock = int64_t{blockStart} + n;
        // Relies on clocks in ascending order. With several points at one clock the last one wins.
        for (; next < lane->ahead.size() && lane->ahead[next].first <= clock; ++next) {
            lane->stepValue = lane->ahead[next].second;
        }
        const float sample = block.data[n];
        if (lane->stepsExact && !sameBits(sample, lane->stepValue)) {
            lane->stepsExact = false;
        }
        // A NaN or infinite sample still counts in the comparison above, but stays out of the
        // range.
        if (!std::isfinite(sample)) {
            continue;
        }
        // With 48000 samples in the run, clock 24000 falls in column 24000 * 766 / 48000 = 383. A
        // clock past the run's end goes to the last column, 765.
        const auto column = static_cast<size_t>(
            std::min<int64_t>(clock * kPlotColumns / runSamples_, kPlotColumns - 1));
        float& low = lane->lows[column];
        float& high = lane->highs[column];
        // Comparisons with NaN are false, so the isnan test is what lets a column's first sample
        // in.
        low = std::isnan(low) || sample < low ? sample : low;
        high = std::isnan(high) || sample > high ? sample : high;
    }
    // Points past this block (an event stamped later than it) wait for theirs.
    lane->ahead.erase(lane->ahead.begin(), lane->ahead.begin() + static_cast<std::ptrdiff_t>(next));
}

void PlotSink::addNotes(const SentMidi* sent, size_t count) {
    for (size_t s = 0; s < count; ++s) {
        const uint32_t word = sent[s].word;
        const unsigned velocity = (word >> 16) & 0x7Fu;
        const int32_t output = sent[s].output;
        // In MIDI a note-on of velocity 0 means note-off, so it gets no dot. The word 0x643C90 is
        // a note-on (0x90) with key 0x3C = 60 and velocity 0x64 = 100.
        if (output >= 0 && static_cast<size_t>(output) < midiLanes_.size() &&
            (word & 0xF0u) == 0x90 && velocity > 0) {
            midiLanes_[static_cast<size_t>(output)].points.push_back(
                {sent[s].clock / sampleRate_, static_cast<double>((word >> 8) & 0x7Fu)});
        }
    }
}

std::vector<PlotLane> PlotSink::lanes() const {
    std::vector<PlotLane> lanes;
    for (const SampleLane& sample : sampleLanes_) {
        // A lane whose output played no samples was not contradicted either, and is drawn as
        // steps.
        if (sample.stepsExact) {
            lanes.push_back(sample.steps);
            continue;
        }
        PlotLane envelope;
        envelope.name = sample.steps.name;
        envelope.kind = PlotLane::Kind::Envelope;
        envelope.lows = sample.lows;
        envelope.highs = sample.highs;
        lanes.push_back(envelope);
    }
    lanes.insert(lanes.end(), midiLanes_.begin(), midiLanes_.end());
    return lanes;
}

}  // namespace modhost
