// TableSink: what play prints and writes as CSV. A row per event after which the watched
// module announced new output values, with each sample-buffer output's value at the event's
// sample; and a row per message the module sent. Offline only: it keeps its rows as text.
#ifndef TOOLS_MODHOST_OUTPUTS_TABLE_SINK_H
#define TOOLS_MODHOST_OUTPUTS_TABLE_SINK_H

#include <string>
#include <vector>

#include "tools/modhost/engine/patch.h"
#include "tools/modhost/engine/sink.h"

namespace modhost {

using TextRow = std::vector<std::string>;

class TableSink : public Sink {
  public:
    TableSink(const PatchModule& module, double sampleRate);
    void onEvent(const EventOutcome& outcome) override;
    void onBlock(const BlockOutcome& outcome) override;

    // Header first.
    const std::vector<TextRow>& outputRows() const { return outputRows_; }
    const std::vector<TextRow>& sentRows() const { return sentRows_; }
    // Events after which the module announced output values or sent a message.
    int64_t accepted() const { return accepted_; }

  private:
    void addSent(const SentMidi* sent, size_t count, const std::string& input);
    // A timed setting's parameter, as its row names it.
    std::string parameterName(int32_t pin) const;

    const PatchModule& module_;
    double sampleRate_;
    std::vector<TextRow> outputRows_;
    std::vector<TextRow> sentRows_;
    int64_t accepted_ = 0;
};

}  // namespace modhost

#endif
