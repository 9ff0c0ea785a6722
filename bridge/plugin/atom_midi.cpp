#include "bridge/plugin/atom_midi.h"

#include <lv2/atom/util.h>
#include <lv2/midi/midi.h>

#include <cstring>

namespace bridge::plugin {

namespace {

constexpr uint8_t kControlChange = 0xB0;
constexpr uint8_t kAllNotesOff = 123;
constexpr uint8_t kSustain = 64;

}  // namespace

AtomTypes mapAtomTypes(const LV2_URID_Map* map) {
    AtomTypes types;
    types.midiEvent = map->map(map->handle, LV2_MIDI__MidiEvent);
    types.sequence = map->map(map->handle, LV2_ATOM__Sequence);
    types.beatTime = map->map(map->handle, LV2_ATOM__beatTime);
    return types;
}

void MidiInputs::start(const AtomTypes& types, const LV2_Atom_Sequence* const* ports,
                       uint32_t count, uint32_t frames) {
    types_ = types;
    count_ = count < kMaxMidiInputs ? count : kMaxMidiInputs;
    frames_ = frames;
    for (uint32_t p = 0; p < count_; ++p) {
        Cursor& cursor = cursors_[p];
        const LV2_Atom_Sequence* sequence = ports[p];
        // A sequence in beats has no frames to place its events at. Any other unit is taken as
        // frames: Ardour 7 leaves an input sequence's unit as the buffer last held it.
        const bool usable = sequence != nullptr && sequence->atom.type == types_.sequence &&
                            sequence->atom.size >= sizeof(LV2_Atom_Sequence_Body) &&
                            sequence->body.unit != types_.beatTime;
        cursor.sequence = usable ? sequence : nullptr;
        cursor.next = usable ? lv2_atom_sequence_begin(&sequence->body) : nullptr;
        cursor.frame = 0;
        settle(&cursor);
    }
}

// Moves the cursor onto the first MIDI event at or after where it points. An event whose header
// or body would reach past the sequence's size ends the sequence: nothing past it is read.
void MidiInputs::settle(Cursor* cursor) {
    if (cursor->next == nullptr) {
        return;
    }
    const LV2_Atom_Sequence* sequence = cursor->sequence;
    const auto* end = reinterpret_cast<const uint8_t*>(&sequence->body) + sequence->atom.size;
    const uint32_t last = frames_ > 0 ? frames_ - 1 : 0;
    for (const LV2_Atom_Event* event = cursor->next;; event = lv2_atom_sequence_next(event)) {
        const auto* at = reinterpret_cast<const uint8_t*>(event);
        if (at >= end || static_cast<size_t>(end - at) < sizeof(LV2_Atom_Event) ||
            static_cast<size_t>(end - at) - sizeof(LV2_Atom_Event) < event->body.size) {
            break;
        }
        const auto* bytes = reinterpret_cast<const uint8_t*>(event + 1);
        if (event->body.type != types_.midiEvent || event->body.size < 1 || event->body.size > 3 ||
            bytes[0] < 0x80) {
            continue;
        }
        // A host's stray frame goes to the nearest one of the run, never before the port's last.
        const int64_t time = event->time.frames;
        const uint32_t frame = time < 0 ? 0 : time >= last ? last : static_cast<uint32_t>(time);
        cursor->frame = frame < cursor->frame ? cursor->frame : frame;
        cursor->next = event;
        return;
    }
    cursor->next = nullptr;
}

void MidiInputs::advance(Cursor* cursor) {
    cursor->next = lv2_atom_sequence_next(cursor->next);
    settle(cursor);
}

uint32_t MidiInputs::take(uint32_t begin, uint32_t end, BridgeEvent* out, uint32_t room,
                          uint32_t* dropped) {
    uint32_t taken = 0;
    for (;;) {
        Cursor* earliest = nullptr;
        uint32_t port = 0;
        for (uint32_t p = 0; p < count_; ++p) {
            Cursor& cursor = cursors_[p];
            if (cursor.next != nullptr && (cursor.frame < end || frames_ == 0) &&
                (earliest == nullptr || cursor.frame < earliest->frame)) {
                earliest = &cursor;
                port = p;
            }
        }
        if (earliest == nullptr) {
            return taken;
        }
        if (taken < room) {
            BridgeEvent& event = out[taken++];
            const LV2_Atom_Event* from = earliest->next;
            event.frame = earliest->frame < begin ? 0 : earliest->frame - begin;
            event.port = port;
            event.size = from->body.size;
            std::memset(event.bytes, 0, sizeof event.bytes);
            std::memcpy(event.bytes, from + 1, event.size);
        } else {
            ++*dropped;
        }
        advance(earliest);
    }
}

void MidiOutput::start(const AtomTypes& types, LV2_Atom_Sequence* port) {
    types_ = types;
    sequence_ = port;
    capacity_ = 0;
    if (port == nullptr) {
        return;
    }
    // Hosts differ on whether the size counts the atom's own header: taken as counting it, the
    // sequence fits either way.
    const uint32_t room = port->atom.size;
    capacity_ = room >= sizeof(LV2_Atom_Sequence) ? room - sizeof(LV2_Atom) : 0;
    if (capacity_ == 0) {
        // Not even the body fits: the sequence stays as the host left it.
        sequence_ = nullptr;
        return;
    }
    port->atom.type = types_.sequence;
    port->atom.size = sizeof(LV2_Atom_Sequence_Body);
    port->body.unit = 0;
    port->body.pad = 0;
}

bool MidiOutput::append(uint32_t frame, const uint8_t* bytes, uint32_t size) {
    if (sequence_ == nullptr) {
        return false;
    }
    const uint32_t used = sequence_->atom.size;
    const uint32_t needed = static_cast<uint32_t>(lv2_atom_pad_size(sizeof(LV2_Atom_Event) + size));
    if (capacity_ < used || capacity_ - used < needed) {
        return false;
    }
    auto* event =
        reinterpret_cast<LV2_Atom_Event*>(reinterpret_cast<uint8_t*>(&sequence_->body) + used);
    event->time.frames = frame;
    event->body.type = types_.midiEvent;
    event->body.size = size;
    std::memcpy(event + 1, bytes, size);
    sequence_->atom.size = used + needed;
    if (bytes[0] >= 0x80 && bytes[0] < 0xF0) {
        channels_ |= 1U << (bytes[0] & 0x0F);
    }
    return true;
}

uint32_t MidiOutput::appendResets(uint32_t frame) {
    uint32_t lost = 0;
    const uint32_t channels = channels_;
    for (uint8_t channel = 0; channel < 16; ++channel) {
        if ((channels & (1U << channel)) == 0) {
            continue;
        }
        const uint8_t notesOff[3] = {static_cast<uint8_t>(kControlChange | channel), kAllNotesOff,
                                     0};
        const uint8_t sustainOff[3] = {static_cast<uint8_t>(kControlChange | channel), kSustain, 0};
        lost += append(frame, notesOff, 3) ? 0 : 1;
        lost += append(frame, sustainOff, 3) ? 0 : 1;
    }
    channels_ = 0;
    return lost;
}

}  // namespace bridge::plugin
