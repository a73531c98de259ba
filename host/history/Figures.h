// The measured figures of a run, read from its JSON report: what the
// history compares from one run to the next and draws as trends.
#ifndef ULMORA_HOST_HISTORY_FIGURES_H
#define ULMORA_HOST_HISTORY_FIGURES_H

#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace Host {

struct Figure {
    double value = 0.0;
    double spread = 0.0;  // relative (0.02: 2 %); 0 when the run gave none
    int better = 0;       // +1 higher is better, -1 lower is better, 0 neither
    std::string unit;     // the key's unit word, "score" for a score
};

// The figures of a report (schema ulmora.report/1), by key:
// - a probe's rates (keys ending in `_per_second`, higher is better) and
//   latencies (`_seconds` keys with "latency" in their name, lower is
//   better), but not the rated speeds that are read rather than measured
//   (memory modules' `_transfers_per_second`, links' `_bits_per_second`);
// - any other number of a probe that gives a spread for it;
// - the scores: the findings whose key starts with "score." (higher is
//   better).
// A probe figure's spread is its `<stem>_relative_stddev_ratio` beside it;
// a score's is its finding's relative spread or uncertainty where the
// finding has one (a `relative_stddev_ratio` or `uncertainty` field, or
// "± N" in its note), else 0. Keys with several values are left out.
std::map<std::string, Figure> MeasuredFigures(const nlohmann::json& report);

// Two combined standard deviations of the two runs' spreads of a figure
// (CombinedSpread): what a change must be beyond to count.
double CombinedSpreadOf(const Figure& before, const Figure& after);

struct FigureMove {
    std::string key;
    Figure before;
    Figure after;
    // "better", "worse", or "changed" for a figure with no better side.
    std::string Direction() const;
};

// The figures of both runs that changed beyond their noise
// (ChangedBeyond with the two runs' combined spread and `floorRatio`), in key order.
std::vector<FigureMove> MovedFigures(const std::map<std::string, Figure>& before,
                                     const std::map<std::string, Figure>& after, double floorRatio);

} // namespace Host

#endif
