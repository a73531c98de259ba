// The pictures of the HTML report, drawn as inline SVG by the host: no
// script and no charting library, so the page shows the same in any browser,
// offline, with scripts off, and nothing in it can run.
#ifndef ULMORA_HOST_SVG_H
#define ULMORA_HOST_SVG_H

#include <string>
#include <vector>

#include "report/Trend.h"

namespace Host {

// `text` fit for HTML text and attribute values: made valid UTF-8 (U+FFFD
// for stray bytes), with &, <, >, " and ' written as character references,
// so that no value can end an element, an attribute or the SVG around it;
// a carriage return as &#13;, which a parser would otherwise read as a line feed.
std::string HtmlEscape(const std::string& text);

// A coordinate for an SVG attribute, with one decimal: never nan or inf.
std::string SvgNumber(double value);

// A requirement's bar: the measured value against the minimum, recommended
// and maximum values (0 for a threshold that is not set). `measured` < 0
// means not measured. Coloured zones show below minimum, below recommended,
// met and above maximum; `statusClass` colours the measured bar. Empty when
// there is nothing to draw (no threshold and nothing measured).
std::string RequirementBar(double measured, double minimum, double recommended, double maximum,
                           const std::string& unit, const std::string& statusClass);

// A score against the reference machine's, with its spread in points as a
// whisker (0: not known).
std::string ScoreBar(double score, double spread, double reference);

// A figure over the runs, oldest first: a line through the values, the
// spread as a band around it, regressions marked, and the last point drawn
// larger as this run when `lastIsThisRun`. Points whose value is not a
// finite number are left out; empty when none is left.
std::string TrendChart(const std::vector<TrendPoint>& points, const std::string& unit,
                       bool lastIsThisRun);

} // namespace Host

#endif
