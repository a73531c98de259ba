/*
 * Renders small inline SVG pictures for the reports: a bar that places a measured figure among its
 * minimum, recommended and maximum thresholds, a bar that compares a score with a reference
 * machine's score, and a chart of a figure over past runs with its spread drawn as a band. Shared
 * helpers format coordinates to one decimal, escape text for markup, and build rect, line, text
 * and opening svg elements as strings. The three drawing functions return an empty string when
 * there is nothing to draw. Each picture carries one human-readable sentence as its aria-label,
 * and the bars also carry it as a title.
 */
#include "report/Svg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>

#include "report/Formats.h"
#include "Text.h"

namespace Host {

// Converts the text to valid UTF-8 through ToValidUtf8 first, then replaces the five markup
// characters and the carriage return with references. All other bytes, multi-byte sequences
// included, pass through unchanged, so the result fits both text content and quoted attribute
// values.
std::string HtmlEscape(const std::string& text)
{
    std::string valid;
    ToValidUtf8(text, &valid);
    std::string out;
    out.reserve(valid.size());
    for (const char c : valid) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        // A parser reads a carriage return as a line feed; a reference keeps it.
        case '\r': out += "&#13;"; break;
        default: out += c;
        }
    }
    return out;
}

// A non-finite value becomes 0 so that no "nan" or "inf" reaches an attribute; -0.04, for example,
// prints as "-0.0" and is returned as "0.0".
std::string SvgNumber(double value)
{
    if (!std::isfinite(value))
        value = 0;
    char text[64];
    std::snprintf(text, sizeof text, "%.1f", value);
    // "-0.0" reads oddly and means 0.
    return std::string(text) == "-0.0" ? "0.0" : text;
}

namespace {

// %.17g keeps enough digits for the text to read back as the same double, which HumanValue then
// formats.
std::string Text(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

// `value` in the unit's human form ("1.65 GB/s").
std::string Human(const std::string& unit, double value)
{
    return HumanValue(unit, Text(value));
}

// The width is clamped at 0 because SVG treats a negative width as an error; the height is not
// clamped, so callers must pass it already non-negative.
std::string Rect(double x, double y, double width, double height, const std::string& cls)
{
    return "<rect class=\"" + cls + "\" x=\"" + SvgNumber(x) + "\" y=\"" + SvgNumber(y) +
           "\" width=\"" + SvgNumber(std::max(0.0, width)) + "\" height=\"" + SvgNumber(height) +
           "\"/>";
}

// With a title, the line gets a child title element, which browsers show on hover; without one,
// the element closes itself.
std::string Line(double x1, double y1, double x2, double y2, const std::string& cls,
                 const std::string& title = std::string())
{
    std::string line = "<line class=\"" + cls + "\" x1=\"" + SvgNumber(x1) + "\" y1=\"" +
                       SvgNumber(y1) + "\" x2=\"" + SvgNumber(x2) + "\" y2=\"" + SvgNumber(y2) +
                       "\"";
    if (title.empty())
        return line + "/>";
    return line + "><title>" + HtmlEscape(title) + "</title></line>";
}

// `anchor` and `cls` go into the markup unescaped, so they must be fixed words such as "start" or
// "end".
std::string Label(double x, double y, const char* anchor, const std::string& cls,
                  const std::string& text)
{
    return "<text class=\"" + cls + "\" x=\"" + SvgNumber(x) + "\" y=\"" + SvgNumber(y) +
           "\" text-anchor=\"" + anchor + "\">" + HtmlEscape(text) + "</text>";
}

// The viewBox equals the width and height, so one user unit is one pixel.
std::string Open(double width, double height, const std::string& cls, const std::string& label)
{
    return "<svg class=\"" + cls + "\" width=\"" + SvgNumber(width) + "\" height=\"" +
           SvgNumber(height) + "\" viewBox=\"0 0 " + SvgNumber(width) + " " + SvgNumber(height) +
           "\" role=\"img\" aria-label=\"" + HtmlEscape(label) + "\">";
}

} // namespace

std::string RequirementBar(double measured, double minimum, double recommended, double maximum,
                           const std::string& unit, const std::string& statusClass)
{
    const bool hasMeasured = measured >= 0 && std::isfinite(measured);
    minimum = std::isfinite(minimum) ? std::max(0.0, minimum) : 0;
    recommended = std::isfinite(recommended) ? std::max(0.0, recommended) : 0;
    maximum = std::isfinite(maximum) ? std::max(0.0, maximum) : 0;
    if (minimum == 0 && recommended == 0 && maximum == 0)
        return std::string();  // nothing to measure against: the value says it all
    const double largest =
        std::max({hasMeasured ? measured : 0.0, minimum, recommended, maximum});
    if (!(largest > 0))
        return std::string();
    const double width = 260, height = 26, trackTop = 8, trackHeight = 10;
    // Some room right of the largest value, so that its mark stays visible.
    const double top = largest * 1.15;
    // X clamps at the track's right end; every value passed to it is already 0 or more.
    const auto X = [&](double value) { return std::min(width, value / top * width); };

    std::string label = hasMeasured ? "measured " + Human(unit, measured) : "not measured";
    if (minimum > 0)
        label += ", minimum " + Human(unit, minimum);
    if (recommended > 0)
        label += ", recommended " + Human(unit, recommended);
    if (maximum > 0)
        label += ", maximum " + Human(unit, maximum);
    std::string svg = Open(width, height, "bar requirement", label);
    svg += "<title>" + HtmlEscape(label) + "</title>";

    // The zones, left to right; a threshold that is not set takes no room.
    const double metFrom = std::max(minimum, recommended);
    // With no maximum, the met zone reaches the right edge. When recommended is below minimum, the
    // met zone starts at minimum and no below-recommended zone is drawn.
    const double metTo = maximum > 0 ? maximum : top;
    if (minimum > 0)
        svg += Rect(0, trackTop, X(minimum), trackHeight, "zone below-minimum");
    if (recommended > minimum)
        svg += Rect(X(minimum), trackTop, X(recommended) - X(minimum), trackHeight,
                    "zone below-recommended");
    if (metTo > metFrom)
        svg += Rect(X(metFrom), trackTop, X(metTo) - X(metFrom), trackHeight, "zone met");
    if (maximum > 0)
        svg += Rect(X(maximum), trackTop, width - X(maximum), trackHeight, "zone above-maximum");

    // The measured value is a thinner bar, inset 3 units inside the track, plus a full-height
    // mark; both take the caller's status class.
    if (hasMeasured) {
        svg += Rect(0, trackTop + 3, X(measured), trackHeight - 6, "measured " + statusClass);
        svg += Line(X(measured), 2, X(measured), height - 2, "measured-mark " + statusClass,
                    "measured " + Human(unit, measured));
    }
    const struct {
        double value;
        const char* name;
    } ticks[] = {{minimum, "minimum"}, {recommended, "recommended"}, {maximum, "maximum"}};
    // Only thresholds that are set get a tick, each with its own tooltip.
    for (const auto& tick : ticks)
        if (tick.value > 0)
            svg += Line(X(tick.value), trackTop - 4, X(tick.value), trackTop + trackHeight + 4,
                        std::string("tick ") + tick.name,
                        std::string(tick.name) + " " + Human(unit, tick.value));
    return svg + "</svg>";
}

// The scale's top is at least 1.1 times twice the reference, so the reference mark sits left of
// the middle. Example: score 1.3, spread 0.1 and reference 1 give top = max(2, 1.4, 1) * 1.1 =
// 2.2. On 320 units, the score bar then ends at 189.1 and the reference mark stands at 145.5. The
// floor of 1 keeps top positive when every value is 0.
std::string ScoreBar(double score, double spread, double reference)
{
    if (!std::isfinite(score))
        return std::string();
    score = std::max(0.0, score);
    spread = std::isfinite(spread) ? std::max(0.0, spread) : 0;
    const double width = 320, height = 30, barTop = 9, barHeight = 12;
    const double top = std::max({2 * reference, score + spread, 1.0}) * 1.1;
    const auto X = [&](double value) { return std::min(width, std::max(0.0, value) / top * width); };

    std::string label = "score " + Human("score", score);
    if (spread > 0)
        label += " \xC2\xB1 " + Human("score", spread);
    label += "; the reference machine scores " + Human("score", reference);
    std::string svg = Open(width, height, "bar score", label);
    svg += "<title>" + HtmlEscape(label) + "</title>";
    svg += Rect(0, barTop, width, barHeight, "track");
    // A score equal to the reference counts as above it.
    svg += Rect(0, barTop, X(score), barHeight, score >= reference ? "score above" : "score below");
    if (spread > 0) {
        // The whiskers span score ± spread; X clamps the left end at 0 when the spread exceeds the
        // score.
        const double from = X(score - spread), to = X(score + spread), middle = barTop + barHeight / 2;
        svg += Line(from, middle, to, middle, "spread");
        svg += Line(from, middle - 4, from, middle + 4, "spread");
        svg += Line(to, middle - 4, to, middle + 4, "spread");
    }
    svg += Line(X(reference), 2, X(reference), height - 2, "reference",
                "reference machine: " + Human("score", reference));
    return svg + "</svg>";
}

// Non-finite values are dropped before anything is measured, so the points keep their order but
// may be fewer than `all`.
std::string TrendChart(const std::vector<TrendPoint>& all, const std::string& unit, bool lastIsThisRun)
{
    std::vector<TrendPoint> points;
    for (const TrendPoint& point : all)
        if (std::isfinite(point.value))
            points.push_back(point);
    if (points.empty())
        return std::string();
    // A relative spread past 10 (1000 %) says only that the figure is noise;
    // capped, it still fits the chart.
    const auto SpreadOf = [](const TrendPoint& point) {
        return std::isfinite(point.spread) && point.spread > 0 ? std::min(point.spread, 10.0) : 0.0;
    };

    const double width = 380, height = 132, left = 78, right = 10, top = 10, bottom = 24;
    const double plotWidth = width - left - right, plotHeight = height - top - bottom;
    // The range is worked out on values divided by the largest magnitude, so
    // that no sum overflows, whatever the figures are.
    double scale = 0;
    // Example: values 5 and 10 give scale 10, so the normalized values are 0.5 and 1.0. The 8%
    // margin then widens the range from 0.46 to 1.04.
    for (const TrendPoint& point : points)
        scale = std::max(scale, std::fabs(point.value));
    if (!(scale > 0))
        scale = 1;
    double low = points.front().value / scale, high = low;
    bool anySpread = false;
    for (const TrendPoint& point : points) {
        const double value = point.value / scale, spread = std::fabs(value) * SpreadOf(point);
        anySpread = anySpread || spread > 0;
        low = std::min(low, value - spread);
        high = std::max(high, value + spread);
    }
    // A flat series gets a range around its value, so that nothing divides
    // by zero and the line sits in the middle.
    if (!(high - low > 1e-9)) {
        low -= 0.05;
        high += 0.05;
    }
    const double margin = (high - low) * 0.08;
    low -= margin;
    high += margin;
    // The value is clamped to max / scale before it is multiplied back, so an axis label never
    // becomes infinite.
    const auto Unscaled = [&](double value) {
        const double limit = std::numeric_limits<double>::max() / scale;
        return std::max(-limit, std::min(limit, value)) * scale;
    };
    const size_t count = points.size();
    // A single point sits in the middle; otherwise the points are spaced evenly from the plot's
    // left edge to its right edge.
    const auto X = [&](size_t i) {
        return count == 1 ? left + plotWidth / 2
                          : left + plotWidth * static_cast<double>(i) / static_cast<double>(count - 1);
    };
    // The height of a point (side 0), or of its band's upper (1) or lower
    // (-1) edge.
    const auto Y = [&](const TrendPoint& point, double side) {
        const double value = point.value / scale;
        const double edge = value + side * std::fabs(value) * SpreadOf(point);
        // Larger values get smaller y because SVG's y axis points down. The result is clamped to
        // the plot area.
        const double y = top + (high - edge) / (high - low) * plotHeight;
        return std::min(top + plotHeight, std::max(top, y));
    };

    const TrendPoint& last = points.back();
    std::string label = std::to_string(count) + (count == 1 ? " run" : " runs") +
                        (lastIsThisRun ? ", this run " : ", the last ") + Human(unit, last.value);
    // This count of flagged points goes into the chart's label.
    size_t regressions = 0;
    for (const TrendPoint& point : points)
        regressions += point.regression ? 1 : 0;
    if (regressions > 0)
        label += ", " + std::to_string(regressions) +
                 (regressions == 1 ? " regression" : " regressions");
    std::string svg = Open(width, height, "chart trend", label);

    svg += Rect(left, top, plotWidth, plotHeight, "plot");
    svg += Label(left - 6, top + 9, "end", "axis", Human(unit, Unscaled(high)));
    svg += Label(left - 6, top + plotHeight, "end", "axis", Human(unit, Unscaled(low)));
    // The first and last dates are shown in UTC; the end date is omitted when there is a single
    // run.
    svg += Label(left, height - 6, "start", "axis", UtcText(points.front().time, "%Y-%m-%d"));
    if (count > 1)
        svg += Label(left + plotWidth, height - 6, "end", "axis", UtcText(last.time, "%Y-%m-%d"));

    // The outline runs along the upper edges from left to right, then back along the lower edges
    // from right to left, so the polygon encloses the band. pop_back removes the trailing space;
    // it is safe because count is at least 1.
    if (anySpread) {
        std::string outline;
        for (size_t i = 0; i < count; ++i)
            outline += SvgNumber(X(i)) + "," + SvgNumber(Y(points[i], 1)) + " ";
        for (size_t i = count; i-- > 0;)
            outline += SvgNumber(X(i)) + "," + SvgNumber(Y(points[i], -1)) + " ";
        outline.pop_back();
        // A single run's band is a short bar around its point.
        if (count == 1) {
            // The lower edge's y is never above the upper edge's, so this height is never
            // negative.
            svg += Rect(X(0) - 8, Y(last, 1), 16, Y(last, -1) - Y(last, 1), "band");
        } else {
            svg += "<polygon class=\"band\" points=\"" + outline + "\"/>";
        }
    }
    // A connecting line needs two or more points.
    if (count > 1) {
        std::string line;
        for (size_t i = 0; i < count; ++i)
            line += (i == 0 ? "" : " ") + SvgNumber(X(i)) + "," + SvgNumber(Y(points[i], 0));
        svg += "<polyline class=\"line\" points=\"" + line + "\"/>";
    }
    for (size_t i = 0; i < count; ++i) {
        const TrendPoint& point = points[i];
        std::string cls = "point";
        if (point.regression)
            cls += " regression";
        if (i + 1 == count && lastIsThisRun)
            cls += " current";
        // The run number appears only when it is positive.
        std::string title = (point.run > 0 ? "run " + std::to_string(point.run) + ", " : std::string()) +
                            UtcText(point.time, "%Y-%m-%d %H:%M UTC") + ": " + Human(unit, point.value);
        if (SpreadOf(point) > 0)
            title += " \xC2\xB1 " + PercentText(point.spread);
        if (point.regression)
            title += ", a regression";
        if (i + 1 == count && lastIsThisRun)
            title += " (this run)";
        // Regressions and the current run get a radius of 4.5, which makes them stand out; every
        // other point gets 2.5.
        svg += "<circle class=\"" + cls + "\" cx=\"" + SvgNumber(X(i)) + "\" cy=\"" +
               SvgNumber(Y(point, 0)) + "\" r=\"" + (point.regression || (i + 1 == count && lastIsThisRun) ? "4.5" : "2.5") +
               "\"><title>" + HtmlEscape(title) + "</title></circle>";
    }
    return svg + "</svg>";
}

} // namespace Host
