// What play prints: the patch, the MIDI file and the inputs, the host's settings, the watched
// module's tables and a summary line.
#ifndef TOOLS_MODHOST_PLAY_PLAY_REPORT_H
#define TOOLS_MODHOST_PLAY_PLAY_REPORT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/midifile/midi_file.h"
#include "tools/modhost/engine/patch.h"
#include "tools/modhost/outputs/table_sink.h"
#include "tools/modhost/play/play_options.h"

namespace modhost {

// To `out`: stdout, or stderr when an output file is standard output. `file` is null for a run
// without a MIDI file; `inputs` says what each --input feeds, a line each. The run lasts
// `seconds` (its samples), played in `blocks` blocks that last `duration`.
void printPlayReport(FILE* out, const PlayOptions& options, const midifile::MidiFile* file,
                     const std::vector<std::string>& inputs, const Patch& patch, size_t watched,
                     const TableSink& table, double seconds, double duration, int64_t blocks);

}  // namespace modhost

#endif
