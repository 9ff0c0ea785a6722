/*
 * Gathers sent MIDI messages in memory, one track per output, and writes them out together at the
 * end. open() has to come first: it fixes the tick grid and makes the tracks that add() indexes by
 * output number. Results of events and of blocks both pass through add(), and finish() encodes the
 * tracks with the same division and tempo that placed their messages.
 */
#include "tools/modhost/outputs/midi_file_sink.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "tools/modhost/text/pin_text.h"

namespace modhost {

TickGrid TickGrid::forRate(double rate) {
    TickGrid grid;
    const double whole = std::floor(rate);
    if (whole == rate && whole >= 1) {
        const auto r = static_cast<int64_t>(whole);
        // At 48000 Hz the gcd is 8000, which gives 6 ticks to a quarter of 125 microseconds.
        const int64_t common = std::gcd(r, int64_t{1000000});
        if (r / common <= 32767) {
            grid.division = static_cast<int32_t>(r / common);
            grid.microsecondsPerQuarter = static_cast<uint32_t>(1000000 / common);
            return grid;
        }
    }
    grid.exact = false;
    grid.division = 32767;
    // A tempo has 24 bits: at the lowest rates a tick is shorter still.
    grid.microsecondsPerQuarter =
        static_cast<uint32_t>(std::min(std::floor(32767e6 / rate), 16777215.0));
    // At 44101 Hz the quarter is 742999 microseconds and this comes out just above 1; rounding the
    // tempo down keeps it from falling below.
    grid.ticksPerSample = 1e6 * grid.division / grid.microsecondsPerQuarter / rate;
    return grid;
}

uint32_t TickGrid::tickOf(int32_t clock) const {
    if (clock <= 0) {
        return 0;
    }
    if (exact) {
        return static_cast<uint32_t>(clock);
    }
    // Capped before the cast, because converting a double that does not fit 32 bits is undefined.
    return static_cast<uint32_t>(std::min(std::floor(clock * ticksPerSample + 0.5), 4294967295.0));
}

bool MidiFileSink::open(const std::string& path, const PatchModule& module, double rate,
                        std::string* error) {
    grid_ = TickGrid::forRate(rate);
    tracks_.clear();
    const std::vector<host::PinSlot>& layout = module.instance->layout();
    for (int32_t pin : module.roles.midiOutputs) {
        midifile::TrackToWrite track;
        track.name = trimmedName(layout[static_cast<size_t>(pin)].description.name);
        tracks_.push_back(track);
    }
    return file_.open(path, error);
}

void MidiFileSink::onEvent(const EventOutcome& outcome) {
    add(outcome.sent, outcome.sentCount);
}

void MidiFileSink::onBlock(const BlockOutcome& outcome) {
    add(outcome.sent, outcome.sentCount);
}

void MidiFileSink::add(const SentMidi* sent, size_t count) {
    for (size_t s = 0; s < count; ++s) {
        const SentMidi& message = sent[s];
        // The sign is tested before the cast, which would turn a negative output into a huge
        // index.
        if (message.output < 0 || static_cast<size_t>(message.output) >= tracks_.size() ||
            !midifile::isChannelMessage(message.word)) {
            ++leftOut_;
            continue;
        }
        tracks_[static_cast<size_t>(message.output)].messages.push_back(
            {grid_.tickOf(message.clock), message.word});
    }
}

bool MidiFileSink::finish(std::string* error) {
    file_.write(midifile::encodeMidiFile(tracks_, grid_.division, grid_.microsecondsPerQuarter));
    return file_.commit(error);
}

}  // namespace modhost
