// The HTML report of `ulmora run --html FILE`: one self-contained page that
// a person opens in a browser, offline, on a machine without Ulmora.
#ifndef ULMORA_HOST_HTMLREPORT_H
#define ULMORA_HOST_HTMLREPORT_H

#include <string>

#include "report/Report.h"
#include "report/Trend.h"

namespace Host {

// The verdict first (status, answer, a row per finding with a bar against
// its thresholds), then the scores against the reference machine, a chart
// per measured figure, and a foldable section per probe as in the human
// report. `trends` holds the figures' earlier runs, oldest first, and may
// hold this run as its last point (same start time as `report`); a figure
// without it gets this run's value as its last point. A figure is charted
// when it is in `trends` or carries a spread in this run.
//
// The page loads nothing and runs no script: its pictures are inline SVG
// and its Content-Security-Policy forbids scripts and every fetch, and every
// value is escaped.
std::string HtmlReport(const Report& report, const Trends& trends = Trends());

} // namespace Host

#endif
