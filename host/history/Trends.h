// The recent past of each measured figure, as a chart draws it: the last
// runs kept in the history file, oldest first, each figure with its spread
// and whether that run was a regression for it.
#ifndef ULMORA_HOST_HISTORY_TRENDS_H
#define ULMORA_HOST_HISTORY_TRENDS_H

#include <cstdint>
#include <ctime>
#include <map>
#include <string>
#include <vector>

namespace Host {

struct TrendPoint {
    std::int64_t run = 0;     // the run's id in the history (`ulmora history show RUN`)
    std::time_t time = 0;     // when the run started
    double value = 0.0;       // the figure, in its key's unit
    double spread = 0.0;      // its relative spread (0.02: 2 %); 0 when the run gave none
    bool regression = false;  // worse than at the point before, beyond both points' spread
};

// Every measured figure of the last `lastRuns` runs in the history `file`,
// by key: the probes' measured figures ("disk.sequential_read_bytes_per_second")
// and the scores ("score.base"). Points are oldest first; a run that lacks
// a figure has no point for it. A file that does not exist holds no runs:
// the map is empty and `error` is left alone. When the file cannot be read
// the map is empty and `error` says why, naming the file. Call it once the
// current run is stored, so that the run is the last point.
std::map<std::string, std::vector<TrendPoint>> LoadTrends(const std::string& file, int lastRuns,
                                                          std::string* error);

} // namespace Host

#endif
