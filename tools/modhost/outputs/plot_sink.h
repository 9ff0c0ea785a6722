// PlotSink: the lanes of play's picture. Each sample-buffer output as a step line through its
// value after every event that announced new values, where those steps are every sample it
// played; any other (a signal a module writes in its process routine) as its lowest and highest
// sample in each pixel column. Each MIDI output as a dot per note-on it sent, at its key.
// Offline only: the points grow with the song.
#ifndef TOOLS_MODHOST_OUTPUTS_PLOT_SINK_H
#define TOOLS_MODHOST_OUTPUTS_PLOT_SINK_H

#include <cstdint>
#include <utility>
#include <vector>

#include "tools/modhost/engine/patch.h"
#include "tools/modhost/engine/sink.h"
#include "tools/modhost/outputs/svg_plot.h"

namespace modhost {

class PlotSink : public Sink {
  public:
    // After the engine is prepared: each step lane starts at its block's first sample. The
    // picture spans `runSamples` samples.
    PlotSink(const PatchModule& module, double sampleRate, int64_t runSamples);
    void onEvent(const EventOutcome& outcome) override;
    void onBlock(const BlockOutcome& outcome) override;

    // Sample-buffer outputs first, then MIDI outputs, each in pin order.
    std::vector<PlotLane> lanes() const;

  private:
    // A sample-buffer output's lane, as steps and as an envelope until the run tells which.
    struct SampleLane {
        PlotLane steps;
        // The steps' value at the sample the next block starts with, and the points of this
        // block still ahead of it.
        float stepValue = 0.0f;
        std::vector<std::pair<int32_t, float>> ahead;
        // False once a sample played differs from the steps.
        bool stepsExact = true;
        std::vector<float> lows;
        std::vector<float> highs;
    };
    void addNotes(const SentMidi* sent, size_t count);
    void addSamples(SampleLane* lane, const OutputBlock& block, int32_t blockStart);

    double sampleRate_;
    int64_t runSamples_;
    std::vector<SampleLane> sampleLanes_;
    std::vector<PlotLane> midiLanes_;
};

}  // namespace modhost

#endif
