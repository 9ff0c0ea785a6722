// PlotSink: the lanes of play's picture. Each sample-buffer output as a step line through its
// value after every event that announced new values; each MIDI output as a dot per note-on it
// sent, at its key. Offline only: the points grow with the song.
#ifndef TOOLS_MODHOST_OUTPUTS_PLOT_SINK_H
#define TOOLS_MODHOST_OUTPUTS_PLOT_SINK_H

#include <vector>

#include "tools/modhost/engine/patch.h"
#include "tools/modhost/engine/sink.h"
#include "tools/modhost/outputs/svg_plot.h"

namespace modhost {

class PlotSink : public Sink {
  public:
    // After the engine is prepared: each step lane starts at its block's first sample.
    PlotSink(const PatchModule& module, double sampleRate);
    void onEvent(const EventOutcome& outcome) override;
    void onBlock(const BlockOutcome& outcome) override;

    // Sample-buffer outputs first, then MIDI outputs, each in pin order.
    std::vector<PlotLane> lanes() const;

  private:
    void addNotes(const SentMidi* sent, size_t count);

    double sampleRate_;
    std::vector<PlotLane> sampleLanes_;
    std::vector<PlotLane> midiLanes_;
};

}  // namespace modhost

#endif
