/*
 * Builds a whole format 1 file in memory as big-endian bytes: a header chunk, then one chunk per
 * track. Within a track the tempo (first track only) and the name come at delta 0, then the
 * channel messages, then the end-of-track event. Ticks are absolute on input and become deltas by
 * way of a running position that starts at 0 in each track.
 */
#include "tools/midifile/midi_file_writer.h"

namespace midifile {

namespace {

constexpr uint32_t kMaxDelta = 0x0FFFFFFF;

void be(std::string* out, uint32_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) {
        *out += static_cast<char>((value >> (8 * i)) & 0xFF);
    }
}

// Seven bits per byte, most significant group first, with the top bit set on all but the last: 200
// (0xC8) splits into 0x48 and 0x01 and is written 0x81 0x48.
void variableLength(std::string* out, uint32_t value) {
    char groups[4];
    int count = 0;
    do {
        groups[count++] = static_cast<char>(value & 0x7F);
        value >>= 7;
    } while (value != 0 && count < 4);
    while (count > 1) {
        *out += static_cast<char>(groups[--count] | 0x80);
    }
    *out += groups[0];
}

// The mask matches both 0xC0 and 0xD0, program change and channel pressure, on any channel.
int dataBytes(uint32_t status) {
    return (status & 0xE0) == 0xC0 ? 1 : 2;
}

// The delta to `tick`, with markers standing in for the part past the largest delta.
void deltaTo(std::string* out, uint32_t* at, uint32_t tick) {
    // The subtraction is unsigned, so `tick` must not be below `*at`. A gap of 0x10000000 gives
    // one marker after 0x0FFFFFFF ticks, then a delta of 1.
    while (tick - *at > kMaxDelta) {
        variableLength(out, kMaxDelta);
        *out += "\xFF\x06";
        *out += '\0';
        *at += kMaxDelta;
    }
    variableLength(out, tick - *at);
    *at = tick;
}

std::string trackBytes(const TrackToWrite& track, bool withTempo, uint32_t tempo) {
    std::string events;
    if (withTempo) {
        events += std::string("\0\xFF\x51\x03", 4);
        be(&events, tempo, 3);
    }
    if (!track.name.empty()) {
        events += std::string("\0\xFF\x03", 3);
        variableLength(&events, static_cast<uint32_t>(track.name.size()));
        events += track.name;
    }
    uint32_t at = 0;
    for (const TrackMessage& message : track.messages) {
        // Skipped before `at` moves, so the next message's delta still counts from the last one
        // written.
        if (!isChannelMessage(message.word)) {
            continue;
        }
        // A tick that goes backwards is written with delta 0, as the difference would otherwise
        // wrap.
        deltaTo(&events, &at, message.tick < at ? at : message.tick);
        const uint32_t status = message.word & 0xFF;
        events += static_cast<char>(status);
        events += static_cast<char>((message.word >> 8) & 0x7F);
        if (dataBytes(status) == 2) {
            events += static_cast<char>((message.word >> 16) & 0x7F);
        }
    }
    events += std::string("\0\xFF\x2F\0", 4);
    std::string chunk = "MTrk";
    // The length precedes the events, hence their separate buffer.
    be(&chunk, static_cast<uint32_t>(events.size()), 4);
    return chunk + events;
}

}  // namespace

bool isChannelMessage(uint32_t word) {
    const uint32_t status = word & 0xFF;
    if (status < 0x80 || status > 0xEF || ((word >> 8) & 0x80) != 0) {
        return false;
    }
    return dataBytes(status) == 1 || ((word >> 16) & 0x80) == 0;
}

std::string encodeMidiFile(const std::vector<TrackToWrite>& tracks, int32_t division,
                           uint32_t microsecondsPerQuarter) {
    std::string file = "MThd";
    be(&file, 6, 4);
    be(&file, 1, 2);
    be(&file, static_cast<uint32_t>(tracks.size()), 2);
    be(&file, static_cast<uint32_t>(division), 2);
    for (size_t t = 0; t < tracks.size(); ++t) {
        file += trackBytes(tracks[t], t == 0, microsecondsPerQuarter);
    }
    return file;
}

}  // namespace midifile
