// midifile_dump FILE.mid: what the reader makes of a file, one fact per line, for comparing
// with an independent parser. Lines:
//   header FORMAT TRACKS DIVISION
//   message TRACK TICK STATUS DATA1 DATA2     (in the reader's merged order)
//   tempo TICK MICROSECONDS
//   sysex COUNT
//   meta COUNT
#include <cstdio>
#include <cstring>

#include "tools/midifile/midi_file.h"

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::printf("usage: midifile_dump FILE.mid\n");
        return 0;
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: midifile_dump FILE.mid\n");
        return 2;
    }
    midifile::MidiFile file;
    midifile::ParseError error;
    if (!midifile::readMidiFile(argv[1], &file, &error)) {
        std::fprintf(stderr, "midifile_dump: %s\n",
                     midifile::describeError(argv[1], error).c_str());
        return 2;
    }
    std::printf("header %d %d %d\n", file.format, file.trackCount, file.division);
    for (const midifile::MidiMessage& message : file.messages) {
        std::printf("message %d %u %u %u %u\n", message.track, message.tick, message.word & 0xFFu,
                    (message.word >> 8) & 0xFFu, (message.word >> 16) & 0xFFu);
    }
    for (const midifile::TempoChange& tempo : file.tempos) {
        std::printf("tempo %u %u\n", tempo.tick, tempo.microsecondsPerQuarter);
    }
    std::printf("sysex %d\nmeta %d\n", file.sysexSkipped, file.metaSkipped);
    return 0;
}
