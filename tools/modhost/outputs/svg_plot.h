// A picture of a module's outputs over time: one labelled lane per output, seconds below.
#ifndef TOOLS_MODHOST_OUTPUTS_SVG_PLOT_H
#define TOOLS_MODHOST_OUTPUTS_SVG_PLOT_H

#include <cstdint>
#include <string>
#include <vector>

namespace modhost {

struct PlotPoint {
    double seconds;
    double value;
};

// The plot's width in pixel columns: an envelope lane has a lowest and a highest value for each.
constexpr int32_t kPlotColumns = 766;

struct PlotLane {
    enum class Kind {
        // A signal that holds each value until the next point; it starts at `initial`.
        Steps,
        // Separate happenings, drawn as dots (a forwarded note at its key, for instance).
        Events,
        // A signal of any shape, drawn from its lowest to its highest sample in each column.
        Envelope,
    };
    std::string name;
    Kind kind = Kind::Steps;
    double initial = 0.0;
    std::vector<PlotPoint> points;
    // Envelope: per column, the lowest and the highest finite sample; NaN where there is none.
    std::vector<float> lows;
    std::vector<float> highs;
    // What the value axis measures, shown under the name ("key", for instance); may be empty.
    std::string unit;
};

// The SVG document of the lanes over `durationSeconds`.
std::string svgPlot(const std::string& title, const std::vector<PlotLane>& lanes,
                    double durationSeconds);

}  // namespace modhost

#endif
