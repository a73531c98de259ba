// A measured figure over the runs a history keeps: what the HTML report
// draws as a trend chart.
#ifndef ULMORA_HOST_TREND_H
#define ULMORA_HOST_TREND_H

#include <cstdint>
#include <ctime>
#include <map>
#include <string>
#include <vector>

namespace Host {

struct TrendPoint {
    std::int64_t run = 0;     // the run's id in the history
    std::time_t time = 0;     // when the run started
    double value = 0;         // the figure, in the key's base unit
    double spread = 0;        // its relative standard deviation; 0 when not known
    bool regression = false;  // worse than the run before, beyond both runs' spread
};

// Per figure key ("disk.sequential_read_bytes_per_second"), its runs, oldest
// first.
using Trends = std::map<std::string, std::vector<TrendPoint>>;

} // namespace Host

#endif
