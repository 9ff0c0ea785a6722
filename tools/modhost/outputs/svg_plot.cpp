/*
 * Builds a whole SVG document as one string: background and title, then the time grid, then the
 * lanes from top to bottom. All lanes share one time scale, but each works out its own value range
 * first, since its labels and its line, strokes or dots are placed by that range. Values that are
 * not finite are kept out of the ranges, so one of them cannot spoil a lane's scale.
 */
#include "tools/modhost/outputs/svg_plot.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "tools/modhost/text/number_text.h"
#include "tools/modhost/text/xml_text.h"

namespace modhost {

namespace {

// All sizes are in SVG user units, equal to pixels here. Changing the width or a side margin means
// changing kPlotColumns with it: 960 - 170 - 24 = 766.
constexpr double kWidth = 960;
constexpr double kLeft = 170;
constexpr double kRight = 24;
constexpr double kTop = 44;
constexpr double kLaneHeight = 78;
constexpr double kLaneGap = 16;
constexpr double kBottom = 48;
static_assert(kWidth - kLeft - kRight == kPlotColumns, "one column per pixel of the plot");
const char* const kColours[] = {"#1f5fa8", "#c0392b", "#27864a", "#8e44ad",
                                "#d35400", "#16819b", "#7f6a00", "#5d6d7e"};

std::string num(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

// A step of 1, 2 or 5 times a power of ten that cuts `span` into at most 10 parts.
double tickStep(double span) {
    // For a span of 3 the power of ten is 0.1: factors 1 and 2 give 30 and 15 parts, factor 5
    // gives 6, so the step is 0.5. For a span of 60 it starts from 1 and ends at 10.
    double step = std::pow(10.0, std::floor(std::log10(span / 10)));
    for (double factor : {1.0, 2.0, 5.0, 10.0}) {
        if (span / (step * factor) <= 10) {
            return step * factor;
        }
    }
    // Factor 10 fits by arithmetic, so this is a fallback for rounding in the logarithm or the
    // power.
    return step * 10;
}

}  // namespace

std::string svgPlot(const std::string& title, const std::vector<PlotLane>& lanes,
                    double durationSeconds) {
    // A duration of zero or less is drawn as one second, which keeps x() from dividing by zero.
    const double duration = durationSeconds > 0 ? durationSeconds : 1.0;
    const double plotWidth = kWidth - kLeft - kRight;
    // Each lane takes 78 + 16 = 94 pixels, so two lanes give a height of 44 + 188 + 48 = 280.
    const double lanesHeight = lanes.size() * (kLaneHeight + kLaneGap);
    const double height = kTop + lanesHeight + kBottom;
    // Halfway through the run gives 170 + 0.5 * 766 = 553. Times are not clamped, so a point after
    // `duration` lands right of the plot.
    auto x = [&](double seconds) { return kLeft + seconds / duration * plotWidth; };

    std::string svg;
    svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + num(kWidth) + "\" height=\"" +
           num(height) + "\" viewBox=\"0 0 " + num(kWidth) + " " + num(height) +
           "\" font-family=\"DejaVu Sans, Arial, sans-serif\" font-size=\"12\">\n";
    svg += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    svg += "<text x=\"" + num(kLeft) + "\" y=\"24\" font-size=\"15\" font-weight=\"bold\">" +
           xmlText(title) + "</text>\n";

    // Time grid across all lanes, labelled below the last one.
    const double step = tickStep(duration);
    const double axisY = kTop + lanesHeight;
    // The small tolerance keeps the last tick when rounding lifts it just above the duration: six
    // steps of 0.05 can come out slightly over 0.3. Multiplying by i avoids the error that
    // repeated adding would build up.
    for (int i = 0; i * step <= duration * (1 + 1e-9); ++i) {
        const double seconds = i * step;
        svg += "<line x1=\"" + num(x(seconds)) + "\" y1=\"" + num(kTop - 4) + "\" x2=\"" +
               num(x(seconds)) + "\" y2=\"" + num(axisY - kLaneGap + 4) +
               "\" stroke=\"#dddddd\"/>\n";
        svg += "<text x=\"" + num(x(seconds)) + "\" y=\"" + num(axisY + 2) +
               "\" text-anchor=\"middle\" fill=\"#333\">" + secondsText(seconds) + "</text>\n";
    }
    svg += "<text x=\"" + num(kLeft + plotWidth / 2) + "\" y=\"" + num(axisY + 24) +
           "\" text-anchor=\"middle\" fill=\"#333\">time (s)</text>\n";

    for (size_t i = 0; i < lanes.size(); ++i) {
        const PlotLane& lane = lanes[i];
        // Colours repeat after eight lanes: the ninth has the first one again.
        const char* colour = kColours[i % (sizeof kColours / sizeof kColours[0])];
        const double top = kTop + i * (kLaneHeight + kLaneGap);
        const double bottom = top + kLaneHeight;
        // A step lane counts its starting value, so it has a range even without points. The other
        // kinds start from an empty range, low above high, which the first finite value replaces.
        double low = lane.kind == PlotLane::Kind::Steps ? lane.initial : HUGE_VAL;
        double high = lane.kind == PlotLane::Kind::Steps ? lane.initial : -HUGE_VAL;
        for (const PlotPoint& point : lane.points) {
            if (std::isfinite(point.value)) {
                low = std::min(low, point.value);
                high = std::max(high, point.value);
            }
        }
        // An envelope's range comes from its columns alone, and whatever its points gave is
        // dropped.
        if (lane.kind == PlotLane::Kind::Envelope) {
            low = HUGE_VAL;
            high = -HUGE_VAL;
            for (size_t c = 0; c < lane.lows.size() && c < lane.highs.size(); ++c) {
                if (std::isfinite(lane.lows[c]) && std::isfinite(lane.highs[c])) {
                    low = std::min(low, static_cast<double>(lane.lows[c]));
                    high = std::max(high, static_cast<double>(lane.highs[c]));
                }
            }
        }
        // Written as a negation so that it catches a NaN bound as well as a range left empty; both
        // become 0 to 1.
        if (!(low <= high)) {
            low = 0;
            high = 1;
        }
        // A flat lane at 3 becomes 2 to 4, so its line runs through the middle of the lane and y()
        // does not divide by zero.
        if (high - low < 1e-12) {
            low -= 1;
            high += 1;
        }
        // Values inside a margin of the lane, so that a line on the bound stays visible.
        auto y = [&](double value) {
            // `low` lands 6 pixels above the lane's bottom and `high` 6 below its top, with 78 -
            // 12 = 66 between them. SVG's y grows downwards, hence the subtraction. NaN and both
            // infinities are drawn at `low`.
            const double clamped =
                std::isfinite(value) ? std::min(std::max(value, low), high) : low;
            return bottom - 6 - (clamped - low) / (high - low) * (kLaneHeight - 12);
        };
        svg += "<rect x=\"" + num(kLeft) + "\" y=\"" + num(top) + "\" width=\"" + num(plotWidth) +
               "\" height=\"" + num(kLaneHeight) +
               "\" fill=\"#f7f7f9\" fill-opacity=\"0.6\" stroke=\"#bbbbbb\"/>\n";
        svg += "<text x=\"10\" y=\"" + num(top + kLaneHeight / 2) +
               "\" font-size=\"13\" font-weight=\"bold\" fill=\"" + colour + "\">" +
               xmlText(lane.name) + "</text>\n";
        if (!lane.unit.empty()) {
            svg += "<text x=\"10\" y=\"" + num(top + kLaneHeight / 2 + 16) + "\" fill=\"#555\">" +
                   xmlText(lane.unit) + "</text>\n";
        }
        // These are the bounds after any widening, so a flat lane at 3 is labelled 2 and 4.
        for (double value : {low, high}) {
            svg += "<text x=\"" + num(kLeft - 6) + "\" y=\"" + num(y(value) + 4) +
                   "\" text-anchor=\"end\" fill=\"#555\">" +
                   xmlText(shortestFloat(static_cast<float>(value))) + "</text>\n";
        }
        if (lane.kind == PlotLane::Kind::Envelope) {
            // A stroke from the lowest to the highest sample of each column, at least a pixel
            // long, so that a flat stretch still shows as a line.
            std::string d;
            for (size_t c = 0; c < lane.lows.size() && c < lane.highs.size(); ++c) {
                if (!std::isfinite(lane.lows[c]) || !std::isfinite(lane.highs[c])) {
                    continue;
                }
                // The middle of the column: with 766 columns, column 0 is drawn at x = 170.5.
                const double column = kLeft + (static_cast<double>(c) + 0.5) * plotWidth /
                                                  static_cast<double>(lane.lows.size());
                // Each column begins with its own move, so a skipped column leaves a gap and not a
                // joining line.
                d += (d.empty() ? "M" : " M") + num(column) + "," + num(y(lane.highs[c]) - 0.5) +
                     " V" + num(y(lane.lows[c]) + 0.5);
            }
            if (!d.empty()) {
                svg += "<path d=\"" + d + "\" fill=\"none\" stroke=\"" + colour +
                       "\" stroke-width=\"1.2\"/>\n";
            }
        } else if (lane.kind == PlotLane::Kind::Steps) {
            std::string d = "M" + num(x(0)) + "," + num(y(lane.initial));
            // Going across before going up or down holds the old value until the point's time,
            // then jumps. Points must be in time order, or the line would run backwards.
            for (const PlotPoint& point : lane.points) {
                d += " H" + num(x(point.seconds)) + " V" + num(y(point.value));
            }
            // The last value is held to the end of the run.
            d += " H" + num(x(duration));
            svg += "<path d=\"" + d + "\" fill=\"none\" stroke=\"" + colour +
                   "\" stroke-width=\"1.8\"/>\n";
        } else {
            for (const PlotPoint& point : lane.points) {
                svg += "<circle cx=\"" + num(x(point.seconds)) + "\" cy=\"" + num(y(point.value)) +
                       "\" r=\"3\" fill=\"" + colour + "\"/>\n";
            }
        }
    }
    svg += "</svg>\n";

    return svg;
}

}  // namespace modhost
