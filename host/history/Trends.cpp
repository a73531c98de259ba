/*
 * Builds a series of points for each measured figure from the newest stored runs, oldest first.
 * Each point is marked as a regression when its figure moved the worse way, and beyond the two
 * runs' combined spread, since the last run that had that figure. A history that does not exist
 * gives empty trends and no error.
 */
#include "history/Trends.h"

#include "history/Figures.h"
#include "history/History.h"
#include "report/Spread.h"

namespace Host {

Trends LoadTrends(const std::string& file, int lastRuns, std::string* error, std::int64_t upToRun)
{
    Trends trends;
    History history;
    std::string problem;
    const HistoryResult opened = history.OpenToRead(file, &problem);
    // A missing history is not an error: `error` is left untouched.
    if (opened == HistoryResult::Missing)
        return trends;
    std::vector<StoredRun> runs;
    // A failure to open the file or to read the runs reports the same message through `error`.
    if (opened != HistoryResult::Ok || history.Latest(lastRuns, &runs, &problem, upToRun) != HistoryResult::Ok) {
        *error = problem;
        return trends;
    }
    // Holds each figure's last seen value across runs; as runs come oldest first, each point is
    // compared with an earlier one.
    std::map<std::string, Figure> previous;
    for (const StoredRun& run : runs) {
        std::map<std::string, Figure> figures;
        try {
            figures = MeasuredFigures(nlohmann::json::parse(run.report));
        } catch (const nlohmann::json::exception&) {
            continue;  // a report that does not parse has no figures to draw
        }
        for (const auto& entry : figures) {
            const Figure& figure = entry.second;
            TrendPoint point;
            point.run = run.id;
            point.time = static_cast<std::time_t>(run.startedUnixSeconds);
            point.value = figure.value;
            point.spread = figure.spread;
            // Against the figure's last point: a run that lacked it is skipped.
            const auto before = previous.find(entry.first);
            if (before != previous.end()) {
                const FigureMove move{entry.first, before->second, figure};
                // The first point of a figure has nothing before it, so `regression` keeps the
                // value TrendPoint starts with.
                point.regression = move.Direction() == "worse" &&
                                   ChangedBeyond(before->second.value, figure.value,
                                                 CombinedSpreadOf(before->second, figure), 0.0);
            }
            trends[entry.first].push_back(point);
            previous[entry.first] = figure;
        }
    }
    return trends;
}

} // namespace Host
