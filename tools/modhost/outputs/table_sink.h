// TableSink: what play prints and writes as CSV. A row per event after which the watched
// module announced new output values, with each sample-buffer output's value at the event's
// sample; with a period, a row every so many samples with each output's value there as played
// (what a module writes in its process routine), in clock order among the others; and a row per
// message the module sent. Offline only: it keeps its rows as text.
#ifndef TOOLS_MODHOST_OUTPUTS_TABLE_SINK_H
#define TOOLS_MODHOST_OUTPUTS_TABLE_SINK_H

#include <cstdint>
#include <string>
#include <vector>

#include "tools/modhost/engine/patch.h"
#include "tools/modhost/engine/sink.h"

namespace modhost {

using TextRow = std::vector<std::string>;

class TableSink : public Sink {
  public:
    // `every`: a row at every sample whose clock it divides, up to `lastClock`; 0 for none.
    TableSink(const PatchModule& module, double sampleRate, int64_t every = 0,
              int64_t lastClock = INT64_MAX);
    void onEvent(const EventOutcome& outcome) override;
    void onBlock(const BlockOutcome& outcome) override;

    // Header first.
    const std::vector<TextRow>& outputRows() const { return outputRows_; }
    const std::vector<TextRow>& sentRows() const { return sentRows_; }
    // Events after which the module announced output values or sent a message.
    int64_t accepted() const { return accepted_; }

  private:
    void addSent(const SentMidi* sent, size_t count, const std::string& input);
    // The rows every `every_` samples of the block, among the event rows it made.
    void addSampled(const BlockOutcome& outcome);
    TextRow valuesRow(int32_t clock, const std::string& message, const std::string& meaning,
                      const WatchedOutputs& outputs, int32_t blockStart) const;
    // The pin a timed setting or a status names, as its row names it.
    std::string pinName(int32_t pin) const;

    const PatchModule& module_;
    double sampleRate_;
    int64_t every_;
    int64_t lastClock_;
    std::vector<TextRow> outputRows_;
    // The event rows of the block that runs, from outputRows_[blockRows_] on, and their clocks.
    size_t blockRows_ = 1;
    std::vector<int32_t> blockRowClocks_;
    std::vector<TextRow> sentRows_;
    int64_t accepted_ = 0;
};

}  // namespace modhost

#endif
