// libFuzzer entry: the Standard MIDI File reader on any bytes. Besides the sanitizers, checks
// what a successful read promises: messages and tempos in tick order, channel messages only.
#include <cstdio>
#include <cstdlib>

#include "tools/midifile/midi_file.h"

namespace {

// Aborts in every build, unlike assert, which NDEBUG removes, so a broken rule ends the run as a
// crash.
void check(bool condition, const char* rule) {
    if (!condition) {
        std::fprintf(stderr, "midi file: broken rule: %s\n", rule);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    midifile::MidiFile file;
    midifile::ParseError error;
    if (!midifile::parseMidiFile(data, size, &file, &error)) {
        check(!error.message.empty(), "a refused file says why");
        // An offset equal to size passes: it points just past the last byte, the one place left to
        // name in an empty input.
        check(error.offset <= size || error.offset == midifile::ParseError::kNoOffset,
              "the error's offset lies in the file");
        return 0;
    }
    // 32767 is the largest value with bit 15 clear; in a MIDI header that bit marks SMPTE time
    // instead of ticks per quarter.
    check(file.division >= 1 && file.division <= 32767, "ticks per quarter from 1 to 32767");
    for (size_t i = 0; i < file.messages.size(); ++i) {
        const midifile::MidiMessage& message = file.messages[i];
        check(message.track >= 0 && message.track < file.trackCount, "a message's track exists");
        // The status is the low byte and the data bytes follow above it: 0x643C90 is status 0x90
        // with data 0x3C and 0x64. Status 0xF8 fails here.
        check((message.word & 0x80u) != 0 && (message.word & 0xF0u) != 0xF0u,
              "a message is a channel message");
        check((message.word >> 24) == 0 && (message.word & 0x8080u) == 0x80u &&
                  (message.word & 0x800000u) == 0,
              "data bytes below 0x80, no top byte");
        check(i == 0 || file.messages[i - 1].tick <= message.tick, "messages in tick order");
    }
    // Starting at 1 gives each tempo a predecessor; a list of none or one passes.
    for (size_t i = 1; i < file.tempos.size(); ++i) {
        check(file.tempos[i - 1].tick <= file.tempos[i].tick, "tempos in tick order");
    }
    return 0;
}
