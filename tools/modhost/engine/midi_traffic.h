// The MIDI that moves through a run: messages into a module, messages a module sent, and the
// fixed-capacity buffers that hold them without allocating once a run has started.
#ifndef TOOLS_MODHOST_ENGINE_MIDI_TRAFFIC_H
#define TOOLS_MODHOST_ENGINE_MIDI_TRAFFIC_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace modhost {

// The bytes of a MIDI message whose status byte is `status`, as a front end puts a word on the
// wire; 0 for a data byte.
inline uint32_t midiMessageLength(uint32_t status) {
    if (status < 0x80) {
        return 0;
    }
    if (status < 0xC0 || (status >= 0xE0 && status < 0xF0) || status == 0xF2) {
        return 3;
    }
    if (status < 0xE0 || status == 0xF1 || status == 0xF3) {
        return 2;
    }
    return 1;
}

// A message for one of a module's MIDI inputs, at a time on the sample clock.
struct MidiEvent {
    int32_t clock;
    uint32_t word;
    // The input's number among the module's MIDI inputs, counted from 0.
    int32_t input;
};

// A message a module sent through its host callback.
struct SentMidi {
    int32_t clock;
    uint32_t word;
    // The pin the module named, and its number among the module's MIDI outputs (-1 when the
    // pin is none of them).
    int32_t pin;
    int32_t output;
};

// A vector whose room is reserved before the run: push refuses, and counts, what does not fit.
template <typename T>
class BoundedBuffer {
  public:
    void reserve(size_t capacity) {
        items_.clear();
        items_.reserve(capacity);
        capacity_ = capacity;
    }
    bool push(const T& item) {
        if (items_.size() >= capacity_) {
            ++dropped_;
            return false;
        }
        items_.push_back(item);
        return true;
    }
    void clear() { items_.clear(); }
    const T* data() const { return items_.data(); }
    size_t size() const { return items_.size(); }
    const T& operator[](size_t i) const { return items_[i]; }
    uint64_t dropped() const { return dropped_; }

  private:
    std::vector<T> items_;
    size_t capacity_ = 0;
    uint64_t dropped_ = 0;
};

}  // namespace modhost

#endif
