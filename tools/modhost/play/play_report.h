// What play prints: the patch and the file, the host's settings, the watched module's tables
// and a summary line.
#ifndef TOOLS_MODHOST_PLAY_PLAY_REPORT_H
#define TOOLS_MODHOST_PLAY_PLAY_REPORT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "tools/midifile/midi_file.h"
#include "tools/modhost/engine/patch.h"
#include "tools/modhost/outputs/table_sink.h"
#include "tools/modhost/play/play_options.h"

namespace modhost {

// To `out`: stdout, or stderr when an output file is standard output.
void printPlayReport(FILE* out, const PlayOptions& options, const midifile::MidiFile& file,
                     const Patch& patch, size_t watched, const TableSink& table, double duration,
                     int64_t blocks);

}  // namespace modhost

#endif
