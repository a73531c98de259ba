// The recent past of each measured figure, as the HTML report's charts draw
// it: the last runs kept in the history file, oldest first, each figure with
// its spread and whether that run was a regression for it.
#ifndef ULMORA_HOST_HISTORY_TRENDS_H
#define ULMORA_HOST_HISTORY_TRENDS_H

#include <cstdint>
#include <string>

#include "report/Trend.h"

namespace Host {

// How many runs a page charts: enough to see a drift, few enough to read.
constexpr int kTrendRuns = 30;

// Every measured figure of the last `lastRuns` runs in the history `file`
// (with `upToRun` > 0, the last runs up to and including that run), by key:
// the probes' measured figures ("disk.sequential_read_bytes_per_second") and
// the scores ("score.base"). Points are oldest first; a run that lacks a
// figure has no point for it. A point is a regression when it is worse than
// the figure's point before beyond both points' spread. A file that does
// not exist holds no runs: the map is empty and `error` is left alone. When
// the file cannot be read the map is empty and `error` says why, naming the
// file. Call it once the current run is stored, so that the run is the last
// point.
Trends LoadTrends(const std::string& file, int lastRuns, std::string* error, std::int64_t upToRun = 0);

} // namespace Host

#endif
