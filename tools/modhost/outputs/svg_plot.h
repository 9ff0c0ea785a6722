// A picture of a module's outputs over time: one labelled lane per output, seconds below.
#ifndef TOOLS_MODHOST_OUTPUTS_SVG_PLOT_H
#define TOOLS_MODHOST_OUTPUTS_SVG_PLOT_H

#include <string>
#include <vector>

namespace modhost {

struct PlotPoint {
    double seconds;
    double value;
};

struct PlotLane {
    enum class Kind {
        // A signal that holds each value until the next point; it starts at `initial`.
        Steps,
        // Separate happenings, drawn as dots (a forwarded note at its key, for instance).
        Events,
    };
    std::string name;
    Kind kind = Kind::Steps;
    double initial = 0.0;
    std::vector<PlotPoint> points;
    // What the value axis measures, shown under the name ("key", for instance); may be empty.
    std::string unit;
};

// The SVG document of the lanes over `durationSeconds`.
std::string svgPlot(const std::string& title, const std::vector<PlotLane>& lanes,
                    double durationSeconds);

}  // namespace modhost

#endif
